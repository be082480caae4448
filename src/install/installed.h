// Recognising catalogue apps among the programs installed on the machine.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installed_programs.h"

namespace zarnix::install {

using UninstallEntry = platform::InstalledProgram;

// Repository to the display name the app registers itself under, where that
// differs from the repository's name part.
const std::map<std::string, std::string>& display_name_aliases();

bool display_name_matches(std::string_view display_name, std::string_view candidate);

// For each repository, the version of the first entry (in scan order) whose
// name matches the repository's name part or its alias.
std::map<std::string, std::string> match_installed(const std::vector<std::string>& repos,
                                                   const std::vector<UninstallEntry>& entries);

// match_installed over a fresh scan of the machine.
// REQUIRES: runs on the blocking pool; holds no lock.
std::map<std::string, std::string> scan_installed(const std::vector<std::string>& repos);

}  // namespace zarnix::install
