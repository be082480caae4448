// A value behind a blocking mutex that is poisoned for good when a holder
// leaves by an exception. Reach it only through lock_state.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include "util/result.h"

namespace zarnix::runtime {

inline constexpr const char* kStateUnavailable = "数据暂时不可用";

template <class T>
class Shared {
 public:
  template <class... Args>
  explicit Shared(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Shared;
    explicit Guard(Shared* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    Shared* owner_;
    int exceptions_;
  };

  // REQUIRES: the caller holds no guard of this Shared on this thread.
  Result<Guard> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return fail(kStateUnavailable);
    }
    return Guard(this);
  }

  bool poisoned() const { return poisoned_; }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // written and read only under mutex_
  T value_;
};

template <class T>
Result<typename Shared<T>::Guard> lock_state(Shared<T>& shared) {
  return shared.lock();
}

}  // namespace zarnix::runtime

// The whole core locks its state through these; short names keep that readable.
namespace zarnix {
using runtime::kStateUnavailable;
using runtime::lock_state;
using runtime::Shared;
}  // namespace zarnix
