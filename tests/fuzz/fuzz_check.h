// What every fuzz target shares: a property check that stops the run with a
// message, and the input as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// Not assert(): it must hold in release builds too, and say which property broke.
#define FUZZ_CHECK(condition)                                                         \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, \
                   #condition);                                                       \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

namespace fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first byte picks a variant; the rest is the input.
struct Split {
  std::uint8_t choice = 0;
  std::string_view rest;
};

inline Split split(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  return {data[0], text(data + 1, size - 1)};
}

}  // namespace fuzz
