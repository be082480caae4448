/*
 * Turns JSON descriptions of release files into `Asset` values, and those into the view for the
 * front end. `parse_json_marking_duplicates` prepares the document so that `read_asset` refuses an
 * object with a repeated key. A digest is only checked to be text when read; its form is judged
 * when a mirror address is built, so an asset with an odd digest still loads but gets no mirror.
 */
#include "release/asset.h"

#include <set>
#include <vector>

#include "util/json.h"

namespace zarnix::release {
namespace {



// Absent or null is no digest; a string is kept as given.
bool read_digest(const SortedJson* v, std::optional<std::string>& out) {
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::optional<Asset> read_asset(const SortedJson& value) {
  Asset asset;
  if (value.is_object()) {
    auto name = value.find("name");
    auto size = value.find("size");
    auto url = value.find("browser_download_url");
    auto digest = value.find("digest");
    if (name == value.end() || size == value.end() || url == value.end()) return std::nullopt;
    if (!name->is_string() || !url->is_string()) return std::nullopt;
    auto bytes = json::as_u64(*size);
    if (!bytes) return std::nullopt;
    if (!read_digest(digest == value.end() ? nullptr : &*digest, asset.digest)) return std::nullopt;
    asset.name = name->get<std::string>();
    asset.size = *bytes;
    asset.browser_download_url = url->get<std::string>();
    return asset;
  }
  if (value.is_array()) {
    if (value.size() != 4 || !value[0].is_string() || !value[3].is_string()) return std::nullopt;
    auto bytes = json::as_u64(value[1]);
    if (!bytes || !read_digest(&value[2], asset.digest)) return std::nullopt;
    asset.name = value[0].get<std::string>();
    asset.size = *bytes;
    asset.browser_download_url = value[3].get<std::string>();
    return asset;
  }
  return std::nullopt;
}

std::optional<std::vector<Asset>> read_asset_list(const SortedJson& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<Asset> assets;
  assets.reserve(value.size());
  for (const auto& item : value) {
    auto asset = read_asset(item);
    if (!asset) return std::nullopt;
    assets.push_back(std::move(*asset));
  }
  return assets;
}

std::optional<SortedJson> parse_json_marking_duplicates(std::string_view text) {
  // One set of keys per open object; arrays hold a placeholder so the stack
  // follows the nesting.
  std::vector<std::optional<std::set<std::string>>> open;
  // Pushed and popped together with `open`, so `repeated.back()` speaks for the innermost open
  // container.
  std::vector<bool> repeated;
  bool too_deep = false;
  auto callback = [&](int depth, SortedJson::parse_event_t event, SortedJson& parsed) {
    if (json::beyond_max_depth(depth, event)) {
      // Returning false drops only the part being parsed; the flag makes the whole document fail
      // afterwards.
      too_deep = true;
      return false;
    }
    switch (event) {
      case SortedJson::parse_event_t::object_start:
        open.emplace_back(std::set<std::string>());
        repeated.push_back(false);
        break;
      case SortedJson::parse_event_t::array_start:
        open.emplace_back(std::nullopt);
        repeated.push_back(false);
        break;
      case SortedJson::parse_event_t::key:
        // `insert` reports false for a key this object already had. The same key in a nested
        // object goes into that object's own set.
        if (!open.empty() && open.back() && !open.back()->insert(parsed.get<std::string>()).second)
          repeated.back() = true;
        break;
      case SortedJson::parse_event_t::object_end:
        // Depth is 0 when the outermost object ends, so that one is kept despite a repeat. In
        // {"a":{"x":1,"x":2}} the inner object ends at depth 1 and "a" becomes the binary value.
        if (repeated.back() && depth > 0) parsed = SortedJson::binary({});
        open.pop_back();
        repeated.pop_back();
        break;
      case SortedJson::parse_event_t::array_end:
        open.pop_back();
        repeated.pop_back();
        break;
      case SortedJson::parse_event_t::value:
        break;
    }
    return true;
  };
  SortedJson doc = SortedJson::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (doc.is_discarded() || too_deep) return std::nullopt;
  return doc;
}

bool parse_digest_text(std::string_view text) {
  // The first colon must be at index 6, which fixes the algorithm's length and puts the digits at
  // index 7. A full text is thus 71 characters for sha256 and 135 for sha512.
  if (text.find(':') != 6) return false;
  std::string_view algorithm = text.substr(0, 6);
  // Zero stands for an unknown algorithm and is refused below, even when no digits follow the
  // colon.
  std::size_t digits = algorithm == "sha256" ? 64 : algorithm == "sha512" ? 128 : 0;
  std::string_view hex = text.substr(7);
  if (digits == 0 || hex.size() != digits) return false;
  for (char c : hex)
    if (!is_hex(c)) return false;
  return true;
}

std::string mirror_prefix(const Hosts& hosts) { return "https://" + hosts.mirror_host + "/"; }

std::optional<std::string> mirror_download_url(const Asset& asset, const Hosts& hosts) {
  // The closing "/" ends the host name, so a longer host that merely begins with the same letters
  // does not match.
  std::string origin = "https://" + hosts.github_web + "/";
  if (!asset.browser_download_url.starts_with(origin)) return std::nullopt;
  if (!asset.digest || !parse_digest_text(*asset.digest)) return std::nullopt;
  return mirror_prefix(hosts) + asset.browser_download_url;
}

nlohmann::ordered_json serialize_asset_view(const Asset& asset, const Hosts& hosts) {
  nlohmann::ordered_json view;
  view["name"] = asset.name;
  view["size"] = asset.size;
  view["digest"] = asset.digest ? nlohmann::ordered_json(*asset.digest) : nlohmann::ordered_json(nullptr);
  auto mirror = mirror_download_url(asset, hosts);
  view["mirror"] = mirror ? nlohmann::ordered_json(*mirror) : nlohmann::ordered_json(nullptr);
  return view;
}

}  // namespace zarnix::release
