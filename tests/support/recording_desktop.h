// A Desktop that records what it was asked to open or show instead of
// starting a browser or a file manager. Set `refuse` to make every call fail.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace zarnix::testing {

class RecordingDesktop : public platform::Desktop {
 public:
  struct Shown {
    std::filesystem::path path;
    bool select;
    bool operator==(const Shown&) const = default;
  };

  Result<void> open_uri(const std::string& uri) override {
    std::lock_guard lock(mutex_);
    if (refuse) return fail("refused");
    opened_.push_back(uri);
    return {};
  }

  Result<void> show_path(const std::filesystem::path& path, bool select) override {
    std::lock_guard lock(mutex_);
    if (refuse) return fail("refused");
    shown_.push_back({path, select});
    return {};
  }

  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

  bool refuse = false;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::vector<Shown> shown_;
};

}  // namespace zarnix::testing
