// Starting a program without a shell and waiting for it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace zarnix::platform {

struct Finished {
  int exit_code;       // a signal death reads as 128 + signal number
  std::string output;  // standard output; standard error is discarded
};

// Runs `program` with `args` (no shell), empty standard input, standard output
// captured, and waits for it to end. Fails only when it cannot be started.
Result<Finished> run_captured(const std::filesystem::path& program,
                              const std::vector<std::string>& args);

// This process's id.
long current_process_id();

}  // namespace zarnix::platform
