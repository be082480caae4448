// A value nested far past what any reader takes: an outside document of a few
// hundred kilobytes whose readers must refuse it, not recurse into it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarnix::testing {

inline constexpr std::size_t kFarTooDeep = 100'000;

// `depth` arrays, one inside the other.
inline std::string nested_arrays(std::size_t depth = kFarTooDeep) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The JSON object text with one more member, "deep", nested `depth` arrays
// deep, put first.
inline std::string with_deep_member(std::string_view object, std::size_t depth = kFarTooDeep) {
  std::string text(object);
  const std::size_t brace = text.find('{');
  const bool empty = text.find_first_not_of(" \t\r\n", brace + 1) == text.find('}', brace);
  text.insert(brace + 1, "\"deep\":" + nested_arrays(depth) + (empty ? "" : ","));
  return text;
}

}  // namespace zarnix::testing
