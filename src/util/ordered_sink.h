// Bytes handed to a thread of their own, through a few fixed buffers, for a
// stream whose other work costs about as much as what the thread does with
// them (hashing, filling a copy): the feeding side only copies and goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zarnix::util {

class OrderedSink {
 public:
  // Called on the sink's thread with the bytes in the order given; false
  // stops further calls and makes finish() report the failure.
  using Consume = std::function<bool(std::string_view)>;

  // At most `buffers` buffers of `buffer_bytes` exist at once.
  OrderedSink(std::size_t buffers, std::size_t buffer_bytes, Consume consume);
  ~OrderedSink();  // stops the thread; what is still queued is dropped
  OrderedSink(const OrderedSink&) = delete;
  OrderedSink& operator=(const OrderedSink&) = delete;

  // A free buffer of buffer_bytes to read into; waits while all are queued.
  std::vector<char> take();
  // Queues the first `size` bytes of a buffer from take().
  void put(std::vector<char> buffer, std::size_t size);
  // Copies the bytes through the buffers, queueing each one that fills.
  void feed(std::string_view bytes);
  // Queues what feed() left and waits until everything is consumed; false
  // when a call failed. The sink is spent afterwards.
  bool finish();

 private:
  void run();
  void stop(bool drop_queued);

  const std::size_t buffer_bytes_;
  Consume consume_;
  std::optional<std::vector<char>> current_;  // being filled by feed()
  std::size_t current_size_ = 0;
  std::mutex mutex_;
  std::condition_variable work_;  // a full buffer, or closing
  std::condition_variable room_;  // a free buffer
  std::deque<std::pair<std::vector<char>, std::size_t>> full_;
  std::vector<std::vector<char>> free_;
  bool closing_ = false;
  bool dropping_ = false;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace zarnix::util
