#include "runtime/pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace zarnix::runtime {

struct TaskPool::Impl {
  std::string name;
  std::size_t keep_idle;
  std::chrono::milliseconds idle_timeout;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable drained;
  std::deque<Task> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t busy = 0;
  std::function<void()> when_idle;
  bool stopping = false;

  // REQUIRES: mutex is held.
  void start_thread() {
    ++threads;
    try {
      std::thread([this] { worker(); }).detach();
    } catch (const std::system_error&) {
      // Out of threads: the task stays queued for the next free worker.
      --threads;
    }
  }

  void worker() {
    std::unique_lock lock(mutex);
    for (;;) {
      if (queue.empty()) {
        if (stopping) break;
        ++idle;
        bool woke = wake.wait_for(lock, idle_timeout, [&] { return !queue.empty() || stopping; });
        --idle;
        if (!woke && idle >= keep_idle) break;  // retire a surplus idle thread
        continue;
      }
      Task task = std::move(queue.front());
      queue.pop_front();
      ++busy;
      lock.unlock();
      try {
        task();
      } catch (...) {
        // A task's failure is its own; the worker lives on.
      }
      task = nullptr;  // captured state (guards, permits) goes before the next task
      lock.lock();
      if (--busy == 0 && queue.empty() && when_idle) {
        auto hook = when_idle;
        lock.unlock();
        try {
          hook();
        } catch (...) {
        }
        lock.lock();
      }
    }
    --threads;
    if (threads == 0) drained.notify_all();
  }
};

TaskPool::TaskPool(std::string name, std::size_t keep_idle, std::chrono::milliseconds idle_timeout)
    : impl_(new Impl) {
  impl_->name = std::move(name);
  impl_->keep_idle = keep_idle;
  impl_->idle_timeout = idle_timeout;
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

void TaskPool::spawn(Task task) {
  std::lock_guard lock(impl_->mutex);
  impl_->queue.push_back(std::move(task));
  // Every queued task beyond the idle threads gets a thread of its own.
  if (impl_->idle >= impl_->queue.size()) {
    impl_->wake.notify_one();
    return;
  }
  impl_->start_thread();
}

void TaskPool::set_when_idle(std::function<void()> hook) {
  std::lock_guard lock(impl_->mutex);
  impl_->when_idle = std::move(hook);
}

std::size_t TaskPool::threads() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->threads;
}

TaskPool& tasks() {
  static auto* pool = new TaskPool("tasks", 4);  // detached tasks may outlive main
  return *pool;
}

TaskPool& blocking() {
  static auto* pool = new TaskPool("blocking", 1);
  return *pool;
}

}  // namespace zarnix::runtime
