/*
 * Buffers circulate between two queues: free_ holds those ready to fill, full_ those waiting in
 * arrival order, and one thread empties full_ from the front. The mutex guards both queues and the
 * three flags, but not current_ and current_size_, so feed() and finish() belong to a single
 * feeding thread. Memory stays bounded because take() blocks until the thread returns a buffer.
 */
#include "util/ordered_sink.h"

#include <algorithm>
#include <cstring>

namespace zarnix::util {

OrderedSink::OrderedSink(std::size_t buffers, std::size_t buffer_bytes, Consume consume)
    : buffer_bytes_(buffer_bytes), consume_(std::move(consume)) {
  for (std::size_t i = 0; i < buffers; ++i) free_.emplace_back(buffer_bytes);
  thread_ = std::thread([this] { run(); });
}

OrderedSink::~OrderedSink() { stop(true); }

std::vector<char> OrderedSink::take() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return !free_.empty(); });
  std::vector<char> buffer = std::move(free_.back());
  free_.pop_back();
  return buffer;
}

void OrderedSink::put(std::vector<char> buffer, std::size_t size) {
  {
    std::lock_guard lock(mutex_);
    // The size travels beside the vector, which keeps its full length and can be refilled without
    // resizing.
    full_.emplace_back(std::move(buffer), size);
  }
  work_.notify_one();
}

void OrderedSink::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    if (!current_) {
      current_ = take();
      current_size_ = 0;
    }
    std::size_t n = std::min(buffer_bytes_ - current_size_, bytes.size());
    std::memcpy(current_->data() + current_size_, bytes.data(), n);
    current_size_ += n;
    bytes.remove_prefix(n);
    if (current_size_ == buffer_bytes_) {
      put(std::move(*current_), current_size_);
      current_.reset();
    }
  }
}

bool OrderedSink::finish() {
  if (current_) {
    put(std::move(*current_), current_size_);
    current_.reset();
  }
  stop(false);
  return !failed_;
}

void OrderedSink::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return !full_.empty() || closing_; });
    // After finish() this returns once the queue is empty; after the destructor it returns with
    // buffers still queued.
    if (full_.empty() || dropping_) return;
    auto [buffer, size] = std::move(full_.front());
    full_.pop_front();
    bool skip = failed_;
    lock.unlock();
    // Runs unlocked so that take() and put() can proceed meanwhile. After a failure, buffers are
    // still recycled unread; otherwise a feeder waiting in take() would never wake.
    bool consumed = skip || consume_(std::string_view(buffer.data(), size));
    lock.lock();
    if (!consumed) failed_ = true;
    free_.push_back(std::move(buffer));
    room_.notify_one();
  }
}

void OrderedSink::stop(bool drop_queued) {
  // The destructor gets here again after finish(), when the thread is already joined.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    dropping_ = drop_queued;
  }
  work_.notify_one();
  thread_.join();
}

}  // namespace zarnix::util
