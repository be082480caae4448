// A new, uniquely named folder in the system's temporary folder, readable
// only by this user, removed with everything in it when the owner goes.
//
// While its owner lives the folder is held (a lock that the system lets go
// when the process ends, however it ends), so remove_abandoned_temp_dirs can
// tell what a process that ended too soon left from what a live one uses.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace zarnix::platform {

class TempDir {
 public:
  // Fails (with the system's description) when no folder could be made.
  static Result<TempDir> create(std::string_view prefix);

  TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)), hold_(other.hold_) {
    other.path_.clear();
    other.hold_ = -1;
  }
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  TempDir(std::filesystem::path path, int hold) : path_(std::move(path)), hold_(hold) {}
  std::filesystem::path path_;
  int hold_ = -1;
};

// Removes, with everything in them, the folders that TempDir::create(prefix)
// made in the system's temporary folder and that nobody holds any more. Only
// this user's own folders (mode 0700, no link) named exactly `prefix` and
// six letters or digits are looked at; everything else stays as it is.
// Answers how many went.
int remove_abandoned_temp_dirs(std::string_view prefix);

}  // namespace zarnix::platform
