// Wall-clock time as the records store it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace zarnix {

// Whole seconds since 1970-01-01 UTC.
inline std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A source of unix_now(); tests hand in their own.
using UnixClock = std::function<std::int64_t()>;

}  // namespace zarnix
