// The value a test cannot go on without. A failure ends the test where it
// happened (gtest reports the exception with the failure's text) instead of
// reading an empty result; unlike ASSERT_*, it works in helpers that return a
// value.
#pragma once

#include <stdexcept>
#include <utility>

#include "util/result.h"

namespace zarnix {

template <class T>
T must(Result<T> result) {
  if (!result) throw std::runtime_error(result.error().text);
  return std::move(*result);
}

}  // namespace zarnix
