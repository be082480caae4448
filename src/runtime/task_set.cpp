#include "runtime/task_set.h"

#include <condition_variable>
#include <mutex>

namespace zarnix::runtime {

namespace detail {

struct TaskSetState {
  std::stop_source stop;
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t unfinished = 0;
};

}  // namespace detail

TaskSet::TaskSet(TaskPool& pool) : pool_(pool), state_(std::make_shared<detail::TaskSetState>()) {}

TaskSet::~TaskSet() {
  state_->stop.request_stop();
  wait_all();
}

void TaskSet::spawn(Body task) {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->unfinished;
  }
  // The task holds the state itself, so its last notify never touches a set
  // that has already returned from wait_all.
  try {
    pool_.spawn([state = state_, task = std::move(task)]() mutable {
    struct Finish {
      detail::TaskSetState& state;
      Body& task;
      ~Finish() {
        task = nullptr;  // what the task captured goes before the set is told
        std::lock_guard lock(state.mutex);
        if (--state.unfinished == 0) state.idle.notify_all();
      }
    } finish{*state, task};
    task(state->stop.get_token());
  });
  } catch (...) {
    std::lock_guard lock(state_->mutex);
    --state_->unfinished;
    throw;
  }
}

void TaskSet::wait_all() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return state_->unfinished == 0; });
}

}  // namespace zarnix::runtime
