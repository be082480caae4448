#include "platform/folders.h"

#include <glib.h>

#include <cstdlib>

namespace zarnix::platform {
namespace {

Result<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home);
  const char* g = g_get_home_dir();
  if (g && *g) return std::filesystem::path(g);
  return fail("无法确定用户目录");
}

}  // namespace

Result<std::filesystem::path> local_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg);
  ZX_TRY(auto home, home_dir());
  return home / ".local" / "share";
}

Result<std::filesystem::path> downloads_dir() {
  // glib caches user-dirs.dirs once per process; tests set HOME before the first call.
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && *dir) {
    std::filesystem::path p(dir);
    ZX_TRY(auto home, home_dir());
    // glib answers the home folder itself when no download folder is configured.
    if (p != home) return p;
  }
  ZX_TRY(auto home, home_dir());
  return home / "Downloads";
}

}  // namespace zarnix::platform
