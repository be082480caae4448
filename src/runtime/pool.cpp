#include "runtime/pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zarnix::runtime {

struct TaskPool::Impl {
  std::string name;
  std::size_t keep_idle;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable drained;
  std::deque<std::function<void()>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;

  void worker() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (queue.empty()) {
        if (stopping) break;
        ++idle;
        bool woke = wake.wait_for(lock, std::chrono::seconds(30),
                                  [&] { return !queue.empty() || stopping; });
        --idle;
        if (!woke && idle >= keep_idle) break;  // retire a surplus idle thread
        continue;
      }
      auto task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task's failure is its own; the worker lives on.
      }
      task = nullptr;
      lock.lock();
    }
    --threads;
    if (threads == 0) drained.notify_all();
  }
};

TaskPool::TaskPool(std::string name, std::size_t keep_idle) : impl_(new Impl) {
  impl_->name = std::move(name);
  impl_->keep_idle = keep_idle;
}

TaskPool::~TaskPool() {
  {
    std::unique_lock lock(impl_->mutex);
    impl_->stopping = true;
    impl_->wake.notify_all();
    impl_->drained.wait(lock, [&] { return impl_->threads == 0; });
  }
  delete impl_;
}

void TaskPool::spawn(std::function<void()> task) {
  std::lock_guard lock(impl_->mutex);
  impl_->queue.push_back(std::move(task));
  // Every queued task beyond the idle threads gets a thread of its own.
  if (impl_->idle >= impl_->queue.size()) {
    impl_->wake.notify_one();
    return;
  }
  ++impl_->threads;
  std::thread([impl = impl_] { impl->worker(); }).detach();
}

std::size_t TaskPool::threads() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->threads;
}

TaskPool& tasks() {
  static auto* pool = new TaskPool("tasks", 4);  // never destroyed: detached tasks may outlive main
  return *pool;
}

TaskPool& blocking() {
  static auto* pool = new TaskPool("blocking", 1);
  return *pool;
}

}  // namespace zarnix::runtime
