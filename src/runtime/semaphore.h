// Counting semaphore granting permits first come, first served: waiters are
// served strictly in arrival order and a free permit is never taken past a
// waiter. A wait ends early when its stop token fires; a cancelled wait never
// receives a permit afterwards and loses none. close() refuses every waiting
// and later acquire. Permits hold the semaphore's state, so a permit may be
// moved to another thread or outlive the Semaphore object.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>

namespace zarnix::runtime {

namespace detail {
struct SemaphoreState;
}

// One permit; given back when released or destroyed.
class Permit {
 public:
  Permit() = default;  // holds nothing
  Permit(Permit&& other) noexcept = default;
  Permit& operator=(Permit&& other) noexcept;
  ~Permit();

  void release();  // gives the permit back now; nothing when empty
  bool held() const { return state_ != nullptr; }
  explicit operator bool() const { return held(); }

 private:
  friend class Semaphore;
  explicit Permit(std::shared_ptr<detail::SemaphoreState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::SemaphoreState> state_;
};

class Semaphore {
 public:
  explicit Semaphore(std::size_t permits);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Waits in line for a permit. Empty when `stop` fired first (also when it
  // had fired before the call) or the semaphore is closed.
  std::optional<Permit> acquire(std::stop_token stop = {});
  // A permit only when one is free and nobody waits; never waits.
  std::optional<Permit> try_acquire();

  // Refuses every waiting and later acquire; permits out stay valid.
  void close();
  bool closed() const;

  // Callers waiting right now (for tests and diagnostics).
  std::size_t waiters() const;

 private:
  std::shared_ptr<detail::SemaphoreState> state_;
};

}  // namespace zarnix::runtime
