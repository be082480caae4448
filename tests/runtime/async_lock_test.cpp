/*
 * Exercises the lock with tasks on a pool: refusal while it is held, release from another thread,
 * service in arrival order, and progress while many callers wait. Where queueing matters, a test
 * holds the lock until waiters() shows that the other tasks have queued, and releases it after
 * that, so the outcome does not depend on thread timing.
 */
#include "runtime/async_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/completion.h"
#include "runtime/pool.h"

namespace zarnix::runtime {
namespace {

using namespace std::chrono_literals;

// Has no time limit, so the lock must stay held until the count is reached; callers served early
// would leave the queue and could keep it below n for good.
void wait_for_waiters(const AsyncLock& lock, std::size_t n) {
  while (lock.waiters() < n) std::this_thread::yield();
}

TEST(AsyncLock, TryLockIsRefusedWhileHeldOrAwaited) {
  TaskPool pool("try", 0);
  AsyncLock lock;
  auto guard = lock.try_lock();
  ASSERT_TRUE(guard);
  EXPECT_FALSE(lock.try_lock());

  auto waiter = run_on(pool, [&] { return lock.lock().owns_lock(); });
  wait_for_waiters(lock, 1);
  guard->unlock();
  EXPECT_FALSE(guard->owns_lock());
  EXPECT_EQ(waiter.wait(), true);
  EXPECT_TRUE(lock.try_lock()) << "the waiter's guard ended with its task";
}

TEST(AsyncLock, GuardMovedToAnotherThreadReleasesThere) {
  TaskPool pool("move", 0);
  AsyncLock lock;
  LockGuard guard = lock.lock();
  std::latch release(1);
  auto ended = run_on(pool, [&, g = std::move(guard)]() mutable {
    // Holds the release back until the test has seen the lock refused.
    release.wait();
    g.unlock();
    return true;
  });
  EXPECT_FALSE(guard.owns_lock());
  EXPECT_FALSE(lock.try_lock()) << "the moved guard still holds it";
  release.count_down();
  EXPECT_EQ(ended.wait(), true);
  EXPECT_TRUE(lock.try_lock());
}

TEST(AsyncLock, ServesCallersInArrivalOrder) {
  constexpr int kCallers = 24;
  TaskPool pool("fifo", 0);
  AsyncLock lock;
  LockGuard first = lock.lock();
  std::mutex mutex;
  std::vector<int> order;
  std::latch ended(kCallers);
  for (int i = 0; i < kCallers; ++i) {
    pool.spawn([&, i] {
      LockGuard g = lock.lock();
      {
        std::lock_guard l(mutex);
        order.push_back(i);
      }
      ended.count_down();
    });
    // Lets caller i join the queue before the next one is spawned; otherwise the tasks could reach
    // the lock in another order than their numbers.
    wait_for_waiters(lock, i + 1);
  }
  first.unlock();
  ended.wait();
  std::vector<int> expected;
  for (int i = 0; i < kCallers; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
}

// Every caller waits on the lock while its holder still needs one more task
// on the same pool to finish: a pool that stopped growing would hang here.
TEST(AsyncLock, WaitingCallersNeverStarveTheHolder) {
  constexpr int kWaiters = 64;
  AsyncLock lock;
  std::atomic<int> served = 0;
  std::mutex mutex;
  std::condition_variable all_served;
  std::latch holding(1);

  auto holder = run_task([&] {
    LockGuard guard = lock.lock();
    // Callers are spawned after this signal, so none can take the lock ahead of the holder.
    holding.count_down();
    wait_for_waiters(lock, kWaiters);
    auto helper = run_task([] { return 42; });
    auto answer = helper.wait();
    return answer.value_or(0);  // guard released on the way out
  });
  holding.wait();
  for (int i = 0; i < kWaiters; ++i) {
    spawn_task([&] {
      LockGuard guard = lock.lock();
      std::lock_guard l(mutex);
      // Counted under the mutex that the final wait uses, so the notification cannot fall between
      // that wait's check and its sleep.
      if (++served == kWaiters) all_served.notify_all();
    });
  }
  // Generous bounds only so a regression fails instead of hanging.
  ASSERT_EQ(holder.wait_for(60s), 42);
  std::unique_lock l(mutex);
  EXPECT_TRUE(all_served.wait_for(l, 60s, [&] { return served == kWaiters; }));
}

}  // namespace
}  // namespace zarnix::runtime
