/*
 * Checks the semaphore's two promises: waiters are served in arrival order, and permits are
 * neither lost nor minted by cancels, closes, moves or double releases. Blocking acquires run on a
 * TaskPool while the test thread watches waiters() to learn that a call has joined the line, and
 * then releases, cancels or closes. The permit count is verified at the end of a test by taking
 * permits with try_acquire until it refuses.
 */
#include "runtime/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "runtime/async_lock.h"
#include "runtime/completion.h"
#include "runtime/pool.h"

namespace zarnix::runtime {
namespace {

using namespace std::chrono_literals;

// Spins until at least n acquires are in line, so that the next release, cancel or close meets a
// real waiter and not a call still on its way. There is no timeout: if the line never reaches n,
// the test hangs.
void wait_for_waiters(const Semaphore& sem, std::size_t n) {
  while (sem.waiters() < n) std::this_thread::yield();
}

// Grants are recorded and their permits parked here, so the test hands them
// back one at a time and sees exactly who was served next.
struct Line {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> order;
  std::vector<Permit> parked;

  void served(int who, Permit permit) {
    std::lock_guard lock(mutex);
    order.push_back(who);
    // Keeping the permit alive keeps it taken. Destroyed here, it would go back at once and serve
    // the next waiter before the test asked for it.
    parked.push_back(std::move(permit));
    changed.notify_all();
  }
  void wait_served(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return order.size() >= n; });
  }
  // Call only after wait_served has shown that a permit is parked, as front() on an empty vector
  // is undefined. It hands out the oldest grant still parked.
  Permit take_parked() {
    std::lock_guard lock(mutex);
    Permit p = std::move(parked.front());
    parked.erase(parked.begin());
    return p;
  }
};

TEST(Semaphore, GrantsInArrivalOrderAndNobodyOvertakesTheLine) {
  for (std::size_t permits : {1u, 2u, 3u}) {
    SCOPED_TRACE(permits);
    constexpr int kWaiters = 16;
    TaskPool pool("fifo", 0);
    Semaphore sem(permits);
    std::vector<Permit> first;
    // Takes every permit first, so that each acquire below has to wait.
    for (std::size_t i = 0; i < permits; ++i) first.push_back(std::move(*sem.try_acquire()));
    ASSERT_FALSE(sem.try_acquire());

    Line line;
    for (int i = 0; i < kWaiters; ++i) {
      pool.spawn([&, i] { line.served(i, std::move(*sem.acquire())); });
      wait_for_waiters(sem, i + 1);  // the next one arrives strictly later
    }
    // One permit back at a time, so at most one waiter is being served.
    for (std::size_t i = 0; i < permits; ++i) {
      first[i].release();
      line.wait_served(i + 1);
    }
    // With 2 permits, waiters 0 and 1 were served above, so this loop starts at 2 and runs 14
    // rounds. Each round passes one permit from a served waiter to the next in line.
    for (int served = static_cast<int>(permits); served < kWaiters; ++served) {
      line.take_parked().release();
      // Holds whether or not the waiter has woken yet: at least one is still owed this permit when
      // it is released, so a newcomer must not find it free.
      EXPECT_FALSE(sem.try_acquire()) << "a returned permit must go to the line";
      line.wait_served(served + 1);
    }
    std::vector<int> expected;
    for (int i = 0; i < kWaiters; ++i) expected.push_back(i);
    EXPECT_EQ(line.order, expected);

    line.parked.clear();  // every permit back
    std::vector<Permit> all;
    for (std::size_t i = 0; i < permits; ++i) {
      auto p = sem.try_acquire();
      ASSERT_TRUE(p);
      all.push_back(std::move(*p));
    }
    EXPECT_FALSE(sem.try_acquire());
  }
}

TEST(Semaphore, CancelledWaiterGetsNothingAndLosesNoPermit) {
  enum class When { before_call, while_waiting };
  for (When when : {When::before_call, When::while_waiting}) {
    SCOPED_TRACE(static_cast<int>(when));
    TaskPool pool("cancel", 0);
    Semaphore sem(1);
    auto held = sem.try_acquire();
    std::stop_source stop;
    if (when == When::before_call) stop.request_stop();
    auto outcome = run_on(pool, [&] { return sem.acquire(stop.get_token()).has_value(); });
    if (when == When::while_waiting) {
      wait_for_waiters(sem, 1);
      stop.request_stop();
    }
    EXPECT_EQ(outcome.wait(), false);
    EXPECT_EQ(sem.waiters(), 0u);
    // The only permit was in `held` all along; if the cancelled call had kept a claim on it, the
    // try_acquire below would fail.
    held->release();
    EXPECT_TRUE(sem.try_acquire()) << "the permit came back free";
  }
}

TEST(Semaphore, AlreadyStoppedCallGetsNothingEvenWhenAPermitIsFree) {
  Semaphore sem(1);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(sem.acquire(stop.get_token()));
  EXPECT_TRUE(sem.try_acquire());
}

TEST(Semaphore, CancelledWaiterLeavesItsPlaceToTheNext) {
  TaskPool pool("skip", 0);
  Semaphore sem(1);
  auto held = sem.try_acquire();
  std::stop_source cancel_b;
  Line line;
  pool.spawn([&] { line.served(0, std::move(*sem.acquire())); });
  wait_for_waiters(sem, 1);
  // The line is now 0, b, 2 once the last call arrives. Only b carries a stop token, so cancelling
  // it must close the gap without changing the order of the others.
  auto b = run_on(pool, [&] { return sem.acquire(cancel_b.get_token()).has_value(); });
  wait_for_waiters(sem, 2);
  pool.spawn([&] { line.served(2, std::move(*sem.acquire())); });
  wait_for_waiters(sem, 3);

  cancel_b.request_stop();
  EXPECT_EQ(b.wait(), false);
  held->release();
  line.wait_served(1);
  line.take_parked().release();
  line.wait_served(2);
  EXPECT_EQ(line.order, (std::vector<int>{0, 2}));
}

TEST(Semaphore, CloseRefusesWaitingAndLaterCallers) {
  TaskPool pool("close", 0);
  Semaphore sem(1);
  auto held = sem.try_acquire();
  auto waiting = run_on(pool, [&] { return sem.acquire().has_value(); });
  wait_for_waiters(sem, 1);
  // The waiter has to be woken by the close itself, because `held` still has the permit and
  // nothing else would end its wait.
  sem.close();
  EXPECT_EQ(waiting.wait(), false);
  EXPECT_TRUE(sem.closed());
  EXPECT_FALSE(sem.acquire());
  EXPECT_FALSE(sem.try_acquire());
  held->release();  // a permit out before the close still returns quietly
  EXPECT_FALSE(sem.try_acquire());
}

TEST(Semaphore, PermitMovesAndReleasesOnce) {
  Semaphore sem(1);
  Permit a = std::move(*sem.try_acquire());
  // The single permit now belongs to `b`, and releasing the emptied `a` must not free it.
  Permit b = std::move(a);
  EXPECT_FALSE(a.held());
  EXPECT_TRUE(b.held());
  a.release();  // empty: gives nothing back
  EXPECT_FALSE(sem.try_acquire());
  b.release();
  b.release();
  auto again = sem.try_acquire();
  ASSERT_TRUE(again);
  EXPECT_FALSE(sem.try_acquire()) << "a double release must not mint a permit";
}

TEST(Semaphore, PermitOutlivesTheSemaphore) {
  std::optional<Permit> permit;
  {
    Semaphore sem(1);
    permit = sem.try_acquire();
  }
  permit->release();
}

// Many waiters, cancels racing grants: every waiter ends exactly once, at most
// `permits` hold at a time, and afterwards all permits are free again.
TEST(Semaphore, CancelsRacingGrantsKeepTheCount) {
  constexpr int kWaiters = 200;
  constexpr int kPermits = 2;
  TaskPool pool("race", 0);
  Semaphore sem(kPermits);
  std::vector<std::stop_source> stops(kWaiters);
  std::atomic<int> holding = 0, most = 0, granted = 0, refused = 0;
  std::latch ended(kWaiters);
  for (int i = 0; i < kWaiters; ++i) {
    pool.spawn([&, i] {
      if (auto permit = sem.acquire(stops[i].get_token())) {
        int now = holding.fetch_add(1) + 1;
        int seen = most.load();
        // Raises `most` to `now` unless another thread has stored a higher value already. A failed
        // exchange reloads `seen`, so the loop ends once seen >= now.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        // Must come before `permit` is destroyed at the end of the if statement. Otherwise the
        // next holder could be counted while this one still is, and `most` could pass the limit.
        holding.fetch_sub(1);
        granted.fetch_add(1);
      } else {
        refused.fetch_add(1);
      }
      ended.count_down();
    });
  }
  // The fixed seed cancels the same waiters in each run; what varies is whether a stop lands
  // before the call, during the wait or after the grant.
  std::mt19937 random(12345);
  for (int i = 0; i < kWaiters; ++i) {
    if (random() % 2) stops[i].request_stop();
  }
  ended.wait();
  EXPECT_EQ(granted + refused, kWaiters);
  EXPECT_LE(most.load(), kPermits);
  EXPECT_EQ(sem.waiters(), 0u);
  // Each permit went out of scope before its task counted down `ended`, so both must be free by
  // now.
  auto p1 = sem.try_acquire();
  auto p2 = sem.try_acquire();
  EXPECT_TRUE(p1 && p2);
  EXPECT_FALSE(sem.try_acquire());
}

}  // namespace
}  // namespace zarnix::runtime
