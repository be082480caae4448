// Every fallible operation answers its value or a failure: a kind that code
// decides on, and a finished, user-facing text that code never compares.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace zarnix {

enum class FailureKind {
  other,       // nothing decides on it; the text says what happened
  cancelled,   // the user's cancel or the request's stop signal ended the work
  local_disk,  // a local file could not be written or synced: another source would not help
  // Why a request produced no response or its body could not be read.
  connect,   // address, DNS, connection, TLS, proxy; nothing usable came back
  timeout,   // connect limit, read stall or the request's total limit
  redirect,  // the client's policy refused a hop; the text is the policy's
  broken,    // the connection broke or the protocol went wrong mid-way
};

struct Failure {
  std::string text;
  FailureKind kind = FailureKind::other;
};

template <class T>
using Result = std::expected<T, Failure>;

inline std::unexpected<Failure> fail(std::string text) {
  return std::unexpected<Failure>(Failure{std::move(text)});
}

inline std::unexpected<Failure> fail(FailureKind kind, std::string text) {
  return std::unexpected<Failure>(Failure{std::move(text), kind});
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
