// Single-permit lock whose callers are served strictly in arrival order.
// lock() waits its turn; try_lock() never waits and is refused while the
// permit is out or anyone waits. The guard is movable: it may be handed to
// another task or thread and released there. A waiting caller occupies its
// own pool thread only; pools grow, so the holder always has one to finish on.
#pragma once

#include <optional>

#include "runtime/semaphore.h"

namespace zarnix::runtime {

class LockGuard {
 public:
  LockGuard() = default;  // holds nothing
  LockGuard(LockGuard&&) noexcept = default;
  LockGuard& operator=(LockGuard&&) noexcept = default;

  void unlock() { permit_.release(); }  // early release; the destructor releases too
  bool owns_lock() const { return permit_.held(); }
  explicit operator bool() const { return owns_lock(); }

 private:
  friend class AsyncLock;
  explicit LockGuard(Permit permit) : permit_(std::move(permit)) {}
  Permit permit_;
};

class AsyncLock {
 public:
  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  LockGuard lock() { return LockGuard(std::move(*permit_.acquire())); }
  std::optional<LockGuard> try_lock() {
    auto permit = permit_.try_acquire();
    if (!permit) return std::nullopt;
    return LockGuard(std::move(*permit));
  }

  std::size_t waiters() const { return permit_.waiters(); }  // for tests and diagnostics

 private:
  Semaphore permit_{1};  // never closed and waited on without a stop token
};

}  // namespace zarnix::runtime
