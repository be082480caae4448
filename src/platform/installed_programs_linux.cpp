/*
 * Lists installed programs by reading the desktop entries in a sequence of folders.
 * application_folders builds that sequence from the environment, and list_installed_programs scans
 * whatever folders it is given, so the two can be used separately. Entries that cannot be loaded,
 * are hidden or have no name are left out without an error.
 */
#include "platform/installed_programs.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <system_error>

namespace zarnix::platform {

std::vector<std::filesystem::path> application_folders() {
  std::vector<std::filesystem::path> folders;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // An empty variable counts as unset. With neither this nor HOME available, the list simply
  // starts with the system folders.
  if (data_home && *data_home) {
    folders.emplace_back(std::filesystem::path(data_home) / "applications");
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folders.emplace_back(std::filesystem::path(home) / ".local/share/applications");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::stringstream stream(list);
  // Empty pieces are skipped, so "/a::/b" gives /a/applications and /b/applications.
  for (std::string dir; std::getline(stream, dir, ':');)
    if (!dir.empty()) folders.emplace_back(std::filesystem::path(dir) / "applications");
  return folders;
}

namespace {

bool flag_set(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  gboolean value = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, key, &error);
  // A missing key or a value that is not a boolean sets the error, and both count as not set.
  if (error) {
    g_error_free(error);
    return false;
  }
  return value;
}

std::string text_value(GKeyFile* file, const char* key) {
  gchar* value = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
  if (!value) return {};
  std::string out(value);
  g_free(value);
  return out;
}

}  // namespace

std::vector<InstalledProgram> list_installed_programs(
    const std::vector<std::filesystem::path>& folders) {
  std::vector<InstalledProgram> programs;
  for (const auto& folder : folders) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and
    // the scan moves on to the next folder.
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (it->path().extension() == ".desktop") files.push_back(it->path());
    }
    // Directory iteration has no defined order, so sorting is what makes the result repeatable.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      GKeyFile* keys = g_key_file_new();
      // The load must come first: the flags are read only from a file that parsed.
      if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr) &&
          !flag_set(keys, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY) &&
          !flag_set(keys, G_KEY_FILE_DESKTOP_KEY_HIDDEN)) {
        // The untranslated Name is what the program registers itself under.
        std::string name = text_value(keys, G_KEY_FILE_DESKTOP_KEY_NAME);
        if (!name.empty())
          programs.push_back({std::move(name), text_value(keys, "X-AppImage-Version")});
      }
      // Reached for skipped entries too, so a failed load does not leak the key file.
      g_key_file_free(keys);
    }
  }
  return programs;
}

}  // namespace zarnix::platform
