#include "runtime/semaphore.h"

#include <condition_variable>
#include <list>
#include <mutex>

namespace zarnix::runtime {

namespace detail {

struct Waiter {
  enum class Outcome { waiting, granted, refused };
  std::condition_variable_any cv;
  Outcome outcome = Outcome::waiting;
};

struct SemaphoreState {
  std::mutex mutex;
  std::size_t available = 0;
  std::list<Waiter*> queue;  // arrival order
  bool closed = false;

  // REQUIRES: mutex is held. A returned permit goes straight to the first
  // waiter, so a later caller cannot overtake the line.
  void give_back_locked() {
    if (queue.empty()) {
      ++available;
      return;
    }
    Waiter* next = queue.front();
    queue.pop_front();
    next->outcome = Waiter::Outcome::granted;
    next->cv.notify_one();  // under the mutex: the waiter owns the cv's storage
  }
};

}  // namespace detail

Permit& Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

Permit::~Permit() { release(); }

void Permit::release() {
  if (!state_) return;
  auto state = std::move(state_);
  std::lock_guard lock(state->mutex);
  state->give_back_locked();
}

Semaphore::Semaphore(std::size_t permits) : state_(std::make_shared<detail::SemaphoreState>()) {
  state_->available = permits;
}

std::optional<Permit> Semaphore::acquire(std::stop_token stop) {
  using Outcome = detail::Waiter::Outcome;
  auto& s = *state_;
  std::unique_lock lock(s.mutex);
  if (s.closed || stop.stop_requested()) return std::nullopt;
  if (s.queue.empty() && s.available > 0) {
    --s.available;
    return Permit(state_);
  }
  detail::Waiter me;
  auto place = s.queue.insert(s.queue.end(), &me);
  me.cv.wait(lock, stop, [&] { return me.outcome != Outcome::waiting; });
  switch (me.outcome) {
    case Outcome::granted:
      // Granted while the cancel was on its way: the cancel wins and the
      // permit moves on to the next in line.
      if (stop.stop_requested()) {
        s.give_back_locked();
        return std::nullopt;
      }
      return Permit(state_);
    case Outcome::refused:
      return std::nullopt;
    case Outcome::waiting:
      break;
  }
  s.queue.erase(place);
  return std::nullopt;
}

std::optional<Permit> Semaphore::try_acquire() {
  std::lock_guard lock(state_->mutex);
  if (state_->closed || !state_->queue.empty() || state_->available == 0) return std::nullopt;
  --state_->available;
  return Permit(state_);
}

void Semaphore::close() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  for (auto* waiter : state_->queue) {
    waiter->outcome = detail::Waiter::Outcome::refused;
    waiter->cv.notify_one();
  }
  state_->queue.clear();
}

bool Semaphore::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

std::size_t Semaphore::waiters() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

}  // namespace zarnix::runtime
