// A one-shot value handed from one task to another: the Completer side sets
// it once, the Completion side waits for it. Waiting on the first of two is
// wait_for: the value races a deadline and, through the stop token, a cancel.
// A caller that stops waiting leaves the producer running; it keeps whatever
// it holds (a permit, a guard) until it ends. A Completer destroyed without a
// value (its task threw, or never ran) ends every wait with `abandoned`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/pool.h"

namespace zarnix::runtime {

enum class WaitEnd {
  timed_out,  // the deadline passed first
  cancelled,  // the stop token fired first
  abandoned,  // no value will come (or it was already taken)
};

namespace detail {

template <class T>
struct CompletionState {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::mutex mutex;
  std::condition_variable_any cv;
  std::optional<Stored> value;
  bool closed = false;  // set once a value came or the producer went away
};

}  // namespace detail

template <class T>
class Completer;
template <class T>
class Completion;

template <class T>
std::pair<Completer<T>, Completion<T>> make_completion();

template <class T>
class Completer {
 public:
  Completer(Completer&&) noexcept = default;
  Completer& operator=(Completer&& other) noexcept {
    if (this != &other) {
      abandon();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Completer() { abandon(); }

  template <class U = T>
    requires(!std::is_void_v<U>)
  void complete(U value) {
    finish(std::move(value));
  }
  template <class U = T>
    requires std::is_void_v<U>
  void complete() {
    finish(std::monostate{});
  }

 private:
  friend std::pair<Completer<T>, Completion<T>> make_completion<T>();
  explicit Completer(std::shared_ptr<detail::CompletionState<T>> state) : state_(std::move(state)) {}

  void finish(typename detail::CompletionState<T>::Stored value) {
    auto state = std::move(state_);
    if (!state) return;
    std::lock_guard lock(state->mutex);
    state->value.emplace(std::move(value));
    state->closed = true;
    state->cv.notify_all();
  }
  void abandon() {
    auto state = std::move(state_);
    if (!state) return;
    std::lock_guard lock(state->mutex);
    state->closed = true;
    state->cv.notify_all();
  }

  std::shared_ptr<detail::CompletionState<T>> state_;
};

template <class T>
class Completion {
 public:
  using Result = std::expected<T, WaitEnd>;

  Completion(Completion&&) noexcept = default;
  Completion& operator=(Completion&&) noexcept = default;

  // Waits for the value, which is handed out once. Not on a moved-from object.
  Result wait(std::stop_token stop = {}) {
    std::unique_lock lock(state_->mutex);
    if (!state_->cv.wait(lock, stop, [&] { return state_->closed; })) {
      return std::unexpected(WaitEnd::cancelled);
    }
    return take();
  }

  // As wait(), giving up after `limit`; a later wait may still get the value.
  Result wait_for(std::chrono::milliseconds limit, std::stop_token stop = {}) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(state_->mutex);
    if (!state_->cv.wait_until(lock, stop, deadline, [&] { return state_->closed; })) {
      return std::unexpected(stop.stop_requested() ? WaitEnd::cancelled : WaitEnd::timed_out);
    }
    return take();
  }

  bool ready() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }

 private:
  friend std::pair<Completer<T>, Completion<T>> make_completion<T>();
  explicit Completion(std::shared_ptr<detail::CompletionState<T>> state) : state_(std::move(state)) {}

  // REQUIRES: mutex is held and closed is set.
  Result take() {
    if (!state_->value) return std::unexpected(WaitEnd::abandoned);
    auto value = std::move(*state_->value);
    state_->value.reset();
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return Result(std::move(value));
    }
  }

  std::shared_ptr<detail::CompletionState<T>> state_;
};

template <class T>
std::pair<Completer<T>, Completion<T>> make_completion() {
  auto state = std::make_shared<detail::CompletionState<T>>();
  return std::pair<Completer<T>, Completion<T>>(Completer<T>(state), Completion<T>(state));
}

// Runs `f` on `pool` and hands its result over. The callable and everything
// it captured is destroyed before the value is published, so a waiter that
// sees the value also sees the captured permits released.
template <class F>
auto run_on(TaskPool& pool, F f) -> Completion<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  auto [completer, completion] = make_completion<R>();
  pool.spawn([f = std::move(f), done = std::move(completer)]() mutable {
    std::optional<F> call(std::move(f));
    if constexpr (std::is_void_v<R>) {
      std::invoke(*call);
      call.reset();
      done.complete();
    } else {
      R result = std::invoke(*call);
      call.reset();
      done.complete(std::move(result));
    }
  });
  return std::move(completion);
}

template <class F>
auto run_task(F f) {
  return run_on(tasks(), std::move(f));
}
template <class F>
auto run_blocking(F f) {
  return run_on(blocking(), std::move(f));
}

}  // namespace zarnix::runtime
