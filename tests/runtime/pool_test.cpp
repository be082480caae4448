/*
 * Tests TaskPool by what its tasks and its caller can observe: growth under blocked tasks, the
 * idle hook, draining on destruction, survival of a throwing task, and retirement of idle threads.
 * Latches mark the moments a task can announce itself. What the pool does after a task has ended,
 * such as dropping it or retiring a thread, is awaited by polling with a bound.
 */
#include "runtime/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

namespace zarnix::runtime {
namespace {

using namespace std::chrono_literals;

// Each task blocks until all of them run, which needs a thread apiece.
TEST(TaskPool, GrowsAThreadForEveryBusyOne) {
  constexpr int kTasks = 48;
  TaskPool pool("grow", 0);
  std::latch all_running(kTasks);
  std::latch finished(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    pool.spawn([&] {
      all_running.arrive_and_wait();
      finished.count_down();
    });
  }
  finished.wait();
  EXPECT_GE(pool.threads(), static_cast<std::size_t>(kTasks));
}

// The hook runs once per burst, after its last task, not while others run.
TEST(TaskPool, IdleHookRunsWhenABurstEnds) {
  TaskPool pool("idle", 2);
  std::atomic<int> running = 0, hooks = 0, seen_running = 0;
  std::latch hooked(1);
  pool.set_when_idle([&] {
    // Sums the running count over the hook calls, so a total of 0 at the end means no call saw a
    // task between its ++running and --running.
    seen_running += running.load();
    if (hooks.fetch_add(1) == 0) hooked.count_down();
  });
  std::latch go(1);
  constexpr int kTasks = 6;
  for (int i = 0; i < kTasks; ++i)
    pool.spawn([&] {
      ++running;
      go.wait();
      --running;
    });
  // Leaves time for a hook that fires too early to show itself while the tasks are held at `go`.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(hooks.load(), 0);
  go.count_down();
  hooked.wait();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(hooks.load(), 1);
  EXPECT_EQ(seen_running.load(), 0);

  std::latch second(1);
  pool.spawn([] {});
  pool.spawn([&] { second.count_down(); });
  second.wait();
  // The hook runs after the task that released `second`, so it may lag. The two tasks can end as
  // one burst or as two, hence at least 2 calls rather than exactly 2; the poll gives up after 100
  // * 5 ms.
  for (int i = 0; i < 100 && hooks.load() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(hooks.load(), 2);
}

TEST(TaskPool, DestructionRunsEveryQueuedTask) {
  std::atomic<int> ran = 0;
  {
    TaskPool pool("drain", 1);
    for (int i = 0; i < 200; ++i) pool.spawn([&] { ran.fetch_add(1); });
  }
  // `ran` outlives the pool, whose destructor must not return before the queue is empty, so the
  // count is final here without a latch.
  EXPECT_EQ(ran.load(), 200);
}

TEST(TaskPool, ThrowingTaskLeavesTheWorkerRunning) {
  TaskPool pool("throw", 1);
  std::latch done(1);
  pool.spawn([] { throw std::runtime_error("boom"); });
  pool.spawn([&] { done.count_down(); });
  done.wait();
  std::latch again(1);
  pool.spawn([&] { again.count_down(); });
  again.wait();
}

TEST(TaskPool, TakesMoveOnlyTasksAndFreesThemAfterRunning) {
  TaskPool pool("move", 1);
  auto owned = std::make_shared<int>(7);
  std::weak_ptr<int> watch = owned;
  std::latch done(1);
  // The unique_ptr makes the closure move-only, and moving `owned` into it leaves the closure as
  // sole owner, so `watch` expires when the closure is destroyed.
  pool.spawn([p = std::make_unique<std::shared_ptr<int>>(std::move(owned)), &done] {
    EXPECT_EQ(**p, 7);
    done.count_down();
  });
  done.wait();
  // The worker drops the task before it waits for the next one.
  for (int i = 0; i < 2000 && !watch.expired(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(watch.expired());
}

TEST(TaskPool, SurplusIdleThreadsRetire) {
  constexpr int kTasks = 6;
  TaskPool pool("retire", 1, 5ms);
  std::latch all_running(kTasks);
  for (int i = 0; i < kTasks; ++i) pool.spawn([&] { all_running.arrive_and_wait(); });
  // Six threads exist at this point, since each task holds one until all have arrived; the count
  // must then fall to one.
  all_running.wait();
  for (int i = 0; i < 5000 && pool.threads() > 1; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(pool.threads(), 1u);
  // The one kept thread still serves.
  std::latch done(1);
  pool.spawn([&] { done.count_down(); });
  done.wait();
}

TEST(TaskPool, ProcessPoolsRunTasks) {
  std::latch done(2);
  spawn_task([&] { done.count_down(); });
  spawn_blocking([&] { done.count_down(); });
  done.wait();
}

}  // namespace
}  // namespace zarnix::runtime
