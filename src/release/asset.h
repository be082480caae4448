// One release file as GitHub describes it, the digest text that may come with
// it, the mirror rule and the form the front end receives (AssetView).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"

namespace zarnix::release {

struct Asset {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::string> digest;  // as given, valid or not
  std::string browser_download_url;
  bool operator==(const Asset&) const = default;
};

// An object {name, size, digest?, browser_download_url} (other keys ignored)
// or an array [name, size, digest, url]. Nothing when a required field is
// missing or of the wrong kind. An object read by parse_json_marking_duplicates
// that repeated a key arrives as a binary value and is refused here.
std::optional<Asset> read_asset(const nlohmann::json& value);
// An array of such values; one bad element refuses the whole list.
std::optional<std::vector<Asset>> read_asset_list(const nlohmann::json& value);

// Parses a document; every object below the top level that repeats a key is
// replaced by an (empty) binary value, which no JSON text can produce, so
// strict readers refuse it while the rest of the document stays usable.
// Nothing for a document deeper than json::kMaxDepth.
std::optional<nlohmann::json> parse_json_marking_duplicates(std::string_view text);

// "sha256:" + 64 or "sha512:" + 128 hexadecimal digits (either case); the
// algorithm name in lower case only.
bool parse_digest_text(std::string_view text);

// "https://" + mirror_host + "/".
std::string mirror_prefix(const Hosts& hosts);

// The mirror address of a GitHub file with a valid digest: the mirror prefix
// followed by the whole GitHub address. The address must start with
// "https://" + github_web + "/" byte for byte.
std::optional<std::string> mirror_download_url(const Asset& asset, const Hosts& hosts);

// {name, size, digest or null, mirror or null}; the GitHub address stays here.
nlohmann::ordered_json serialize_asset_view(const Asset& asset, const Hosts& hosts);

}  // namespace zarnix::release
