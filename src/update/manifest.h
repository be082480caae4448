// The description of one offered installer of the program itself, as read
// from GitHub's release or the mirror's latest-installer.json, and its checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/store.h"
#include "util/result.h"

namespace zarnix::update {

inline constexpr const char* kManifestInvalid = "魔搭更新清单无效，请稍后重新检查";

inline constexpr std::uint64_t kMinInstallerSize = 1024;
inline constexpr std::uint64_t kMaxInstallerSize = 268'435'456;  // 256 MiB
inline constexpr std::size_t kMaxNotesBytes = 8192;

// The store keeps the pending one; this module reads, checks and writes it.
using Manifest = store::UpdateManifest;

// Keys in the order version, target, file, size, sha256, publishedAt, notes.
nlohmann::ordered_json to_json(const Manifest& manifest);

// An object with exactly the seven keys (a key given twice is refused by the
// strict document reader before this), or an array of seven values in key
// order; `size` an unsigned 64-bit integer, the others strings.
std::optional<Manifest> read_manifest(const nlohmann::json& value);

// "Zarnix-" + V + "-windows-x64-Setup.exe" and the two macOS names; any other
// target fails with kManifestInvalid.
Result<std::string> installer_asset_for_target(std::string_view version, std::string_view target);

// The manifest unchanged when every rule holds, else kManifestInvalid.
Result<Manifest> validate_manifest(Manifest manifest, std::string_view expected_target);

}  // namespace zarnix::update
