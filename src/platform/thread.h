// A thread with a stack of a chosen size, joined before the call returns.
#pragma once

#include <cstddef>
#include <functional>

#include "util/result.h"

namespace zarnix::platform {

// Runs `body` on a new thread with `stack_bytes` of stack and waits for it.
// Fails (without running `body`) only when the thread cannot be created.
Result<void> run_with_stack(std::size_t stack_bytes, std::function<void()> body);

}  // namespace zarnix::platform
