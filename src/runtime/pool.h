// Worker pools. Tasks may block (libcurl, SQLite, child processes), so a pool
// grows a thread whenever every thread is busy: a task waiting on a lock can
// never starve the holder of that lock of a thread. Idle threads retire.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zarnix::runtime {

class TaskPool {
 public:
  explicit TaskPool(std::string name, std::size_t keep_idle = 2);
  ~TaskPool();  // waits for queued and running tasks to finish
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void spawn(std::function<void()> task);
  std::size_t threads() const;

 private:
  struct Impl;
  Impl* impl_;
};

// The process-wide pools: asynchronous commands, downloads and icon tasks run
// on tasks(); WinGet, the installed-app scan, the mirror fetch and the
// installer hand-over on blocking().
TaskPool& tasks();
TaskPool& blocking();

inline void spawn_task(std::function<void()> f) { tasks().spawn(std::move(f)); }
inline void spawn_blocking(std::function<void()> f) { blocking().spawn(std::move(f)); }

}  // namespace zarnix::runtime
