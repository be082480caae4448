// One running instance per user. The first start holds a lock file and listens
// on a Unix socket beside it; a later start hands its argument list and
// working folder to the first and then ends.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace zarnix::platform {

struct InstanceMessage {
  std::vector<std::string> args;
  std::string cwd;
};

struct GuardOptions {
  std::filesystem::path dir;  // holds <name>.lock and <name>.sock
  std::string name;
  // How long a later start waits for the first one's answer, and how long the
  // first one waits for a caller's message.
  std::chrono::milliseconds answer_timeout{1000};
};

// $XDG_RUNTIME_DIR when set; otherwise /tmp/<name>-<uid>, created private and
// refused unless it is a real folder of ours that nobody else may enter.
Result<std::filesystem::path> instance_dir(const std::string& name);

// This process's argument list (argv[0] first) and working folder.
InstanceMessage current_instance_message();

class InstanceGuard {
 public:
  // Runs on the guard's own listening thread, once per later start.
  using OnMessage = std::function<void(InstanceMessage)>;

  ~InstanceGuard();  // stops listening, removes the socket, releases the lock
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  struct Impl;

 private:
  explicit InstanceGuard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend struct GuardAccess;
};

enum class InstanceRole { First, Later };

struct GuardOutcome {
  InstanceRole role;
  std::unique_ptr<InstanceGuard> guard;  // held by the first start only
};

// The first start takes the lock, listens and keeps the guard. A later start
// sends `self` to the holder and waits at most answer_timeout for its answer;
// it reports InstanceRole::Later whether or not the holder answered or could
// be reached at all.
Result<GuardOutcome> acquire_instance(const GuardOptions& options, const InstanceMessage& self,
                                      InstanceGuard::OnMessage on_message);

}  // namespace zarnix::platform
