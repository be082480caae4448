// Tasks that run together on a pool and belong to one scope. Every task gets
// the set's stop token. Destroying the set requests stop on every unfinished
// task and waits for all of them, so no task outlives state its scope lent it.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "runtime/pool.h"

namespace zarnix::runtime {

namespace detail {
struct TaskSetState;
}

class TaskSet {
 public:
  using Body = std::move_only_function<void(std::stop_token)>;

  explicit TaskSet(TaskPool& pool = tasks());
  ~TaskSet();
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;

  // Starts the task at once; an exception leaving it ends that task only.
  void spawn(Body task);
  // Returns when every task spawned so far has ended.
  void wait_all();

 private:
  TaskPool& pool_;
  std::shared_ptr<detail::TaskSetState> state_;
};

}  // namespace zarnix::runtime
