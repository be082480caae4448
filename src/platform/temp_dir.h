// A new, uniquely named folder in the system's temporary folder, readable
// only by this user, removed with everything in it when the owner goes.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace zarnix::platform {

class TempDir {
 public:
  // Fails (with the system's description) when no folder could be made.
  static Result<TempDir> create(std::string_view prefix);

  TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace zarnix::platform
