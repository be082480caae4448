// Installing and upgrading the apps of a fixed list through WinGet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zarnix::install {

// The 19 repositories WinGet can install, by exact repository name.
const std::map<std::string, std::string>& winget_packages();
std::optional<std::string> winget_id(std::string_view repo);

// $LOCALAPPDATA joined with "Microsoft/WindowsApps/winget.exe", when something is there.
std::optional<std::filesystem::path> winget_path();

// Installs (or upgrades) the repository's package and waits for WinGet to end.
// REQUIRES: runs on the blocking pool; holds no lock.
Result<void> run_winget(std::string_view repo, bool upgrade);

// Every row of winget_packages() when WinGet is present, else nothing.
std::map<std::string, std::string> winget_repos();

// "0x" and the 32-bit code in upper-case hexadecimal, e.g. 43 -> "0x2B", -1 -> "0xFFFFFFFF".
std::string exit_code_text(std::int64_t code);
// The last output line that is at most 240 bytes and has at least 6 characters
// once trimmed; empty when none qualifies.
std::string chosen_output_line(std::string_view output);
// The message for a non-zero exit code.
std::string winget_failure_text(std::int64_t code, std::string_view output);

}  // namespace zarnix::install
