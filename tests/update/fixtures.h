// Shared pieces of the update tests: a valid offer and its texts.
#pragma once

#include <string>

#include "update/manifest.h"
#include "update/mirror/mirror.h"

namespace zarnix::update::testing {

inline constexpr const char* kSha256 =
    "3f5a1c0d9e8b7a6f5e4d3c2b1a0f9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a29";

inline Manifest offer(std::string version = "0.3.0", std::uint64_t size = 4096) {
  Manifest m;
  m.version = version;
  m.target = "windows-x64";
  m.file = "Zarnix-" + version + "-windows-x64-Setup.exe";
  m.size = size;
  m.sha256 = kSha256;
  m.published_at = "2026-05-01T08:00:00Z";
  m.notes = "• 修复 日志";
  return m;
}

inline std::string manifest_text(const Manifest& m) { return to_json(m).dump(); }

inline std::string pointer_text(const Manifest& m) {
  return mirror::lfs_pointer_text(m.sha256, m.size);
}

}  // namespace zarnix::update::testing
