// The package identity, fixed at build time.
#pragma once

namespace zarnix::config {

inline constexpr const char* kProductName = "Zarnix";
// kUserAgent spells this number out again, so both constants must change together.
inline constexpr const char* kVersion = "0.2.5";
inline constexpr const char* kIdentifier = "app.zarnix.desktop";
inline constexpr const char* kPackageName = "zarnix";
inline constexpr const char* kUserAgent = "Zarnix/0.2.5";

inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Zarnix";
inline constexpr int kWindowWidth = 1220;
inline constexpr int kWindowHeight = 830;
// The minimum has to stay at or below the opening size: 740 against 1220 wide, 540 against 830
// high.
inline constexpr int kWindowMinWidth = 740;
inline constexpr int kWindowMinHeight = 540;

}  // namespace zarnix::config
