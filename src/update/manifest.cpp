#include "update/manifest.h"

#include <array>

#include "util/json.h"
#include "util/rfc3339.h"
#include "util/semver.h"

namespace zarnix::update {
namespace {

constexpr std::array<std::string_view, 7> kKeys{"version", "target",      "file", "size",
                                                "sha256",  "publishedAt", "notes"};

bool is_lower_hex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

nlohmann::ordered_json to_json(const Manifest& m) {
  nlohmann::ordered_json out;
  out["version"] = m.version;
  out["target"] = m.target;
  out["file"] = m.file;
  out["size"] = m.size;
  out["sha256"] = m.sha256;
  out["publishedAt"] = m.published_at;
  out["notes"] = m.notes;
  return out;
}

std::optional<Manifest> read_manifest(const nlohmann::json& value) {
  std::array<const nlohmann::json*, 7> fields{};
  if (value.is_object()) {
    if (value.size() != kKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      fields[i] = json::member(value, kKeys[i]);
      if (!fields[i]) return std::nullopt;
    }
  } else if (value.is_array()) {
    if (value.size() != kKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < kKeys.size(); ++i) fields[i] = &value[i];
  } else {
    return std::nullopt;
  }
  Manifest m;
  std::array<std::string*, 7> texts{&m.version, &m.target, &m.file, nullptr,
                                    &m.sha256,  &m.published_at, &m.notes};
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (!texts[i]) continue;
    const std::string* text = json::as_string(*fields[i]);
    if (!text) return std::nullopt;
    *texts[i] = *text;
  }
  auto size = json::as_u64(*fields[3]);
  if (!size) return std::nullopt;
  m.size = *size;
  return m;
}

Result<std::string> installer_asset_for_target(std::string_view version, std::string_view target) {
  std::string stem = "Zarnix-" + std::string(version);
  if (target == "windows-x64") return stem + "-windows-x64-Setup.exe";
  if (target == "macos-x64") return stem + "-macos-x64.dmg";
  if (target == "macos-arm64") return stem + "-macos-arm64.dmg";
  return fail(kManifestInvalid);
}

Result<Manifest> validate_manifest(Manifest m, std::string_view expected_target) {
  auto version = semver::parse(m.version);
  if (!version || !version->pre_release.empty() || !version->build.empty())
    return fail(kManifestInvalid);
  if (m.target != expected_target) return fail(kManifestInvalid);
  ZX_TRY(std::string file, installer_asset_for_target(semver::to_string(*version), m.target));
  if (m.file != file) return fail(kManifestInvalid);
  if (m.size < kMinInstallerSize || m.size > kMaxInstallerSize) return fail(kManifestInvalid);
  if (m.sha256.size() != 64 || !is_lower_hex(m.sha256)) return fail(kManifestInvalid);
  if (!rfc3339::parse(m.published_at)) return fail(kManifestInvalid);
  if (m.notes.size() > kMaxNotesBytes) return fail(kManifestInvalid);
  return m;
}

}  // namespace zarnix::update
