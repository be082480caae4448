// Every fallible operation answers its value or a finished, user-facing text.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace zarnix {

struct Failure {
  std::string text;
};

template <class T>
using Result = std::expected<T, Failure>;

inline std::unexpected<Failure> fail(std::string text) {
  return std::unexpected<Failure>(Failure{std::move(text)});
}

}  // namespace zarnix

// Early return on failure. ZX_TRY(auto x, expr) binds the value; ZX_TRY_VOID(expr)
// only propagates.
#define ZX_CONCAT_INNER(a, b) a##b
#define ZX_CONCAT(a, b) ZX_CONCAT_INNER(a, b)
#define ZX_TRY_IMPL(tmp, decl, expr)                       \
  auto tmp = (expr);                                       \
  if (!tmp) return std::unexpected<::zarnix::Failure>(std::move(tmp).error()); \
  decl = std::move(tmp).value()
#define ZX_TRY(decl, expr) ZX_TRY_IMPL(ZX_CONCAT(zx_try_, __LINE__), decl, expr)
#define ZX_TRY_VOID(expr)                                  \
  do {                                                     \
    auto zx_try_v = (expr);                                \
    if (!zx_try_v) return std::unexpected<::zarnix::Failure>(std::move(zx_try_v).error()); \
  } while (0)
