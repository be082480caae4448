// Which files of a release may be offered on this Windows machine, and in
// which order: fixed rules reject files for other systems or processors and
// names or addresses that are unsafe to publish, every other file gets a
// score from its kind and processor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "release/asset.h"

namespace zarnix::release {

// "ARM64", "x64" or "x86".
using TargetArch = std::string;

// From the two variables (PROCESSOR_ARCHITEW6432 first); none means unset or
// not valid UTF-8. Neither usable gives "x64".
TargetArch machine_arch_from(const std::optional<std::string>& wow64_arch,
                             const std::optional<std::string>& arch);

// The target architecture, read afresh from the environment on every call.
TargetArch machine_arch();

enum class Confirmed { No, Yes };

struct ScoredAsset {
  std::uint8_t score = 0;  // 1 to 27
  Asset asset;
};

// Accepted with a score, or rejected (none). Downloads must come from
// "https://" + web_host + "/" + repo + "/releases/download/".
std::optional<std::uint8_t> score_release_asset(const Asset& asset, std::string_view repo,
                                                std::string_view target, Confirmed confirmed,
                                                std::string_view web_host);

// A GitHub release file: confirmed when it matches the catalogue file by name,
// address and size, and then takes over the catalogue digest if it has none.
std::optional<ScoredAsset> score_github_asset(const Asset& asset, std::string_view repo,
                                              std::string_view target,
                                              const std::optional<Asset>& catalog_asset,
                                              std::string_view web_host);

// (score, name contains "webview", name length): higher score first, then
// names without "webview", then shorter names.
std::tuple<std::uint8_t, bool, std::size_t> asset_sort_key(const ScoredAsset& scored);

// Stable: equal keys keep their order.
void sort_scored_assets(std::vector<ScoredAsset>& assets);

}  // namespace zarnix::release
