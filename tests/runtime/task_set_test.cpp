/*
 * Tests TaskSet, which runs tasks on a TaskPool, passes each a stop token, and waits for them in
 * wait_all or on destruction. The difference matters: wait_all lets tasks finish, while
 * destruction asks them to stop first.
 */
#include "runtime/task_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace zarnix::runtime {
namespace {

TEST(TaskSet, TasksRunTogetherAndWaitAllSeesEveryOne) {
  constexpr int kTasks = 8;
  TaskPool pool("set", 0);
  TaskSet set(pool);
  std::latch together(kTasks);  // passes only when all eight run at once
  std::atomic<int> done = 0;
  for (int i = 0; i < kTasks; ++i) {
    set.spawn([&](std::stop_token) {
      together.arrive_and_wait();
      done.fetch_add(1);
    });
  }
  set.wait_all();
  EXPECT_EQ(done.load(), kTasks);
}

TEST(TaskSet, ThrowingTaskDoesNotHoldUpWaitAll) {
  TaskPool pool("throw", 0);
  TaskSet set(pool);
  std::atomic<int> done = 0;
  // A task that throws must still count as ended, or wait_all would never return.
  set.spawn([](std::stop_token) { throw std::runtime_error("boom"); });
  set.spawn([&](std::stop_token) { done.fetch_add(1); });
  set.wait_all();
  EXPECT_EQ(done.load(), 1);
}

// Unfinished tasks are told to stop and the set waits for them, so they may
// keep using state borrowed from the scope that owned the set until they end.
TEST(TaskSet, DroppingTheSetStopsUnfinishedTasksAndWaitsForThem) {
  TaskPool pool("drop", 0);
  std::atomic<int> stopped = 0, finished = 0;
  {
    std::vector<int> borrowed(3, 0);
    std::mutex mutex;
    std::condition_variable_any never;
    std::latch started(3);
    // Declared last so that it is destroyed first: its destructor waits for tasks that use
    // `borrowed`, `mutex`, `never` and `started` by reference.
    TaskSet set(pool);
    set.spawn([&](std::stop_token) {
      borrowed[0] = 1;
      finished.fetch_add(1);
      started.count_down();
    });
    for (int i = 1; i < 3; ++i) {
      set.spawn([&, i](std::stop_token stop) {
        std::unique_lock lock(mutex);
        started.count_down();
        // The predicate stays false, so the wait ends only through the stop request made when the
        // set is dropped.
        never.wait(lock, stop, [] { return false; });
        borrowed[i] = stop.stop_requested() ? 2 : -1;
        stopped.fetch_add(1);
      });
    }
    started.wait();
  }
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(stopped.load(), 2);
}

TEST(TaskSet, WaitAllReleasesWhatTasksCaptured) {
  TaskPool pool("capture", 0);
  auto shared = std::make_shared<int>(1);
  std::weak_ptr<int> watch = shared;
  TaskSet set(pool);
  // The closure becomes the sole owner of the value. It must already be destroyed when wait_all
  // returns, so the check below does not poll.
  set.spawn([keep = std::move(shared)](std::stop_token) { EXPECT_EQ(*keep, 1); });
  set.wait_all();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace zarnix::runtime
