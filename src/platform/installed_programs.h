// The programs the desktop knows as installed: desktop entries, the user's
// applications folder first, then each system data folder in order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zarnix::platform {

struct InstalledProgram {
  std::string display_name;
  std::string display_version;  // empty when the entry gives none
};

// The folders scanned, in order: $XDG_DATA_HOME/applications (default
// ~/.local/share/applications), then $XDG_DATA_DIRS/*/applications (default
// /usr/local/share:/usr/share).
std::vector<std::filesystem::path> application_folders();

// Every readable entry with a Name that is not hidden, in folder order, files
// by name within a folder; duplicates are kept. Never fails.
std::vector<InstalledProgram> list_installed_programs(
    const std::vector<std::filesystem::path>& folders);

}  // namespace zarnix::platform
