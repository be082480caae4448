// The sending half of a one-shot cancel signal; its receiving half is a
// std::stop_token from token(). cancel() fires the signal, and so does
// destroying or overwriting a handle that has not fired, so a receiver whose
// handle was dropped (a replaced map entry, say) sees a cancellation too.
#pragma once

#include <stop_token>

namespace zarnix::runtime {

class CancelHandle {
 public:
  CancelHandle() = default;
  CancelHandle(CancelHandle&&) noexcept = default;  // the moved-from handle is inert
  CancelHandle& operator=(CancelHandle&& other) noexcept {
    if (this != &other) {
      cancel();
      source_ = std::move(other.source_);
    }
    return *this;
  }
  CancelHandle(const CancelHandle&) = delete;
  CancelHandle& operator=(const CancelHandle&) = delete;
  ~CancelHandle() { cancel(); }

  void cancel() { source_.request_stop(); }  // later calls do nothing
  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
};

}  // namespace zarnix::runtime
