#include "catalog/catalog.h"

#include <unordered_map>

#include "embedded/builtin_catalog.h"
#include "embedded/manifest_catalog.h"
#include "links/links.h"
#include "util/ascii.h"
#include "util/json.h"
#include "util/rfc3339.h"

namespace zarnix::catalog {
namespace {

using json::as_string;
using json::as_u64;
using json::member;

bool is_string(const Json* value) { return value && value->is_string(); }

bool is_integer(const Json* value) { return value && as_u64(*value).has_value(); }

bool string_equals(const Json* value, std::string_view expected) {
  const std::string* s = value ? as_string(*value) : nullptr;
  return s && *s == expected;
}

// Reads the document's shape; entries are not checked here.
std::optional<Catalog> read_document(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json* generated = member(*doc, "generatedAt");
  Json* apps = doc->contains("apps") ? &(*doc)["apps"] : nullptr;
  if (!is_string(generated) || !apps || !apps->is_array()) return std::nullopt;
  for (const auto& entry : *apps)
    if (!entry.is_object()) return std::nullopt;
  Catalog catalog;
  catalog.generated_at = generated->get<std::string>();
  catalog.apps.reserve(apps->size());
  for (auto& entry : *apps) catalog.apps.push_back(std::move(entry));
  return catalog;
}

}  // namespace

nlohmann::ordered_json to_json(const Catalog& catalog) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["generatedAt"] = catalog.generated_at;
  auto& apps = out["apps"] = nlohmann::ordered_json::array();
  for (const auto& entry : catalog.apps) apps.push_back(nlohmann::ordered_json(entry));
  return out;
}

std::string to_json_text(const Catalog& catalog) {
  auto dump = [](const auto& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  std::string text = "{\"generatedAt\":" + dump(Json(catalog.generated_at)) + ",\"apps\":[";
  for (std::size_t i = 0; i < catalog.apps.size(); ++i) {
    if (i > 0) text += ',';
    text += dump(catalog.apps[i]);  // keys in byte order, as to_json keeps them
  }
  text += "]}";
  return text;
}

Sources embedded_sources(std::string web_host) {
  return Sources{embedded::builtin_catalog, embedded::manifest_catalog, std::move(web_host)};
}

bool has_release_prefix(std::string_view full_name, std::string_view url,
                        std::string_view web_host) {
  std::string prefix;
  prefix.reserve(8 + web_host.size() + 1 + full_name.size() + 19);
  prefix.append("https://").append(web_host).append("/").append(full_name).append(
      "/releases/download/");
  return url.starts_with(prefix);
}

bool validate_catalog_entry(const Json& entry, std::string_view platform,
                            std::unordered_set<std::string>& kept, std::string_view web_host) {
  const Json* full_name_value = member(entry, "fullName");
  const std::string* full_name = full_name_value ? as_string(*full_name_value) : nullptr;
  if (!full_name) return false;
  auto slash = full_name->find('/');
  if (slash == std::string::npos || !links::is_valid_repo(*full_name)) return false;
  std::string_view owner = std::string_view(*full_name).substr(0, slash);
  std::string_view name = std::string_view(*full_name).substr(slash + 1);
  if (!string_equals(member(entry, "owner"), owner) || !string_equals(member(entry, "name"), name))
    return false;

  if (!is_integer(member(entry, "stars"))) return false;
  if (!is_string(member(entry, "license")) || !is_string(member(entry, "description")) ||
      !is_string(member(entry, "pushedAt")))
    return false;
  if (!json::is_string_or_null(member(entry, "language")) ||
      !json::is_string_or_null(member(entry, "icon")) ||
      !json::is_string_or_null(member(entry, "version")))
    return false;
  const Json* screenshots = member(entry, "screenshots");
  if (screenshots && !screenshots->is_null() && !json::is_string_array(*screenshots)) return false;
  const Json* topics = member(entry, "topics");
  if (!topics || !json::is_string_array(*topics)) return false;

  const Json* downloads = member(entry, "downloads");
  const Json* download = downloads ? member(*downloads, platform) : nullptr;
  if (!download) return false;
  const Json* file = member(*download, "file");
  if (!file || !file->is_boolean() || !file->get<bool>()) return false;
  if (!is_integer(member(*download, "size")) || !is_string(member(*download, "name")))
    return false;
  const Json* url = member(*download, "url");
  if (!is_string(url) || !has_release_prefix(*full_name, url->get_ref<const std::string&>(), web_host))
    return false;

  return kept.insert(ascii::to_lower(*full_name)).second;
}

Result<Catalog> parse_catalog(std::string_view text, std::string_view web_host) {
  auto document = read_document(text);
  if (!document) return fail(kUnreadable);
  Catalog catalog;
  catalog.generated_at = std::move(document->generated_at);
  std::unordered_set<std::string> kept;
  for (auto& entry : document->apps)
    if (validate_catalog_entry(entry, kPlatform, kept, web_host))
      catalog.apps.push_back(std::move(entry));
  if (catalog.apps.empty() || !rfc3339::is_utc_millis(catalog.generated_at))
    return fail(kNoValidCatalog);
  return catalog;
}

Result<Catalog> merge_catalog_manifest(Catalog catalog, const Sources& sources) {
  std::unordered_map<std::string, std::size_t> positions;
  positions.reserve(catalog.apps.size());
  for (std::size_t i = 0; i < catalog.apps.size(); ++i) {
    Json& entry = catalog.apps[i];
    for (const char* key : {"manifest", "title", "summary", "localCategory"}) entry.erase(key);
    positions.emplace(ascii::to_lower(entry["fullName"].get_ref<const std::string&>()), i);
  }

  ZX_TRY(Catalog overlay, parse_catalog(sources.overlay, sources.web_host));
  for (auto& item : overlay.apps) {
    const Json* categories = member(item, "categories");
    item["localCategory"] = categories && categories->is_array() && !categories->empty()
                                ? (*categories)[0]
                                : Json(nullptr);
    auto found = positions.find(ascii::to_lower(item["fullName"].get_ref<const std::string&>()));
    if (found == positions.end()) {
      catalog.apps.push_back(std::move(item));
      continue;
    }
    Json& entry = catalog.apps[found->second];
    for (const char* key : {"title", "summary", "localCategory"}) {
      const Json* value = member(item, key);
      entry[key] = value ? *value : Json(nullptr);
    }
  }
  return catalog;
}

Result<Catalog> choose_catalog(const Sources& sources, const std::optional<std::string>& cached) {
  ZX_TRY(Catalog builtin, parse_catalog(sources.builtin, sources.web_host));
  if (cached) {
    auto fetched = parse_catalog(*cached, sources.web_host);
    if (fetched && fetched->generated_at >= builtin.generated_at)
      return merge_catalog_manifest(std::move(*fetched), sources);
  }
  return merge_catalog_manifest(std::move(builtin), sources);
}

}  // namespace zarnix::catalog
