// Worker pools. Tasks may block (libcurl, SQLite, child processes, a lock held
// by another task), so a pool grows a thread whenever every thread is busy: a
// task waiting on a lock can never starve the holder of that lock of a thread.
// Threads idle for longer than the idle timeout retire, down to keep_idle.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace zarnix::runtime {

using Task = std::move_only_function<void()>;

class TaskPool {
 public:
  explicit TaskPool(std::string name, std::size_t keep_idle = 2,
                    std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
  ~TaskPool();  // waits for queued and running tasks to finish
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the task on a thread of this pool; never waits for a free thread.
  // An exception leaving a task ends that task only.
  void spawn(Task task);
  std::size_t threads() const;
  // Runs on the worker that finishes the last task of a burst (nothing queued,
  // nothing else running), e.g. to give the burst's freed memory back.
  void set_when_idle(std::function<void()> hook);

 private:
  struct Impl;
  Impl* impl_;
};

// The process-wide pools: asynchronous commands, downloads and icon tasks run
// on tasks(); WinGet, the installed-app scan, the mirror fetch, file-system
// calls of downloads and the installer hand-over on blocking(). Never destroyed.
TaskPool& tasks();
TaskPool& blocking();

inline void spawn_task(Task f) { tasks().spawn(std::move(f)); }
inline void spawn_blocking(Task f) { blocking().spawn(std::move(f)); }

}  // namespace zarnix::runtime
