#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/temp_dir.h"

namespace zarnix::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kUniquePart = 6;  // mkdtemp's XXXXXX

bool made_by_create(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kUniquePart || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

int open_folder(const fs::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

Result<TempDir> TempDir::create(std::string_view prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return fail(ec.message());
  // A sweep may take a folder between its making and its lock (it found it
  // unheld); then the lock comes on a folder already gone, and a new one is made.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp makes the folder new and mode 0700.
    if (!::mkdtemp(pattern.data())) return fail(std::strerror(errno));
    int hold = open_folder(pattern);
    struct stat st {};
    if (hold >= 0 && ::flock(hold, LOCK_EX) == 0 && ::fstat(hold, &st) == 0 && st.st_nlink > 0)
      return TempDir(fs::path(pattern), hold);
    if (hold >= 0) ::close(hold);
  }
  return fail("the temporary folder was taken away while it was being made");
}

TempDir::~TempDir() {
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  if (hold_ >= 0) ::close(hold_);
}

int remove_abandoned_temp_dirs(std::string_view prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return 0;
  int removed = 0;
  fs::directory_iterator it(base, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    if (!made_by_create(path.filename().string(), prefix)) continue;
    int fd = open_folder(path);  // a link is refused here
    if (fd < 0) continue;
    struct stat st {};
    bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
                (st.st_mode & 07777) == 0700;
    // Held: a live TempDir, of this process or another, still uses it.
    if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat now {};
      // Still the folder that was opened, not one put in its place since.
      if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
        std::error_code remove_ec;
        fs::remove_all(path, remove_ec);
        if (!remove_ec) ++removed;
      }
    }
    ::close(fd);
  }
  return removed;
}

}  // namespace zarnix::platform
