/*
 * Covers the ways a wait for a result can end: with the value, abandoned because none will come,
 * cancelled by a stop token, or timed out. Results come from run_on, which answers when the task
 * returns, or from a make_completion pair that the test completes itself. A cancelled or timed-out
 * wait leaves the completion usable, so a later wait can still take the value.
 */
#include "runtime/completion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/async_lock.h"

namespace zarnix::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Completion, HandsOverValuesOnce) {
  TaskPool pool("values", 0);
  auto text = run_on(pool, [] { return std::string("ok"); });
  EXPECT_EQ(text.wait(), "ok");
  EXPECT_EQ(text.wait(), std::unexpected(WaitEnd::abandoned)) << "already taken";

  auto owned = run_on(pool, [] { return std::make_unique<int>(5); });
  auto got = owned.wait_for(60s);
  ASSERT_TRUE(got);
  EXPECT_EQ(**got, 5);

  int side = 0;
  auto nothing = run_on(pool, [&] { side = 3; });
  EXPECT_TRUE(nothing.wait());
  EXPECT_EQ(side, 3);
}

TEST(Completion, ProducerThatNeverAnswersAbandonsTheWait) {
  TaskPool pool("abandon", 0);
  auto threw = run_on(pool, []() -> int { throw std::runtime_error("boom"); });
  EXPECT_EQ(threw.wait(), std::unexpected(WaitEnd::abandoned));

  auto [completer, completion] = make_completion<int>();
  { auto gone = std::move(completer); }
  EXPECT_EQ(completion.wait_for(60s), std::unexpected(WaitEnd::abandoned));
}

TEST(Completion, StopTokenEndsTheWaitButNotTheProducer) {
  auto [completer, completion] = make_completion<int>();
  std::stop_source stop;
  // May run before or after the wait begins; with no value set yet, both orders end in cancelled.
  std::jthread canceller([&] { stop.request_stop(); });
  EXPECT_EQ(completion.wait(stop.get_token()), std::unexpected(WaitEnd::cancelled));
  completer.complete(9);
  EXPECT_EQ(completion.wait(), 9);
}

// The waiter gives up at its deadline while the producer keeps running and
// keeps the guard it was handed; the guard is free once the producer ends.
TEST(Completion, DeadlinePassesWhileTheProducerKeepsItsGuard) {
  TaskPool pool("mirror", 0);
  AsyncLock single_flight;
  auto guard = single_flight.try_lock();
  ASSERT_TRUE(guard);
  std::latch go(1);
  auto fetch = run_on(pool, [g = std::move(*guard), &go]() mutable {
    go.wait();
    return std::string("answer");
  });

  // The latch is still closed, so the producer cannot finish within the 5 ms on a fast machine
  // either.
  EXPECT_EQ(fetch.wait_for(5ms), std::unexpected(WaitEnd::timed_out));
  EXPECT_FALSE(fetch.ready());
  EXPECT_FALSE(single_flight.try_lock()) << "the running producer still holds the guard";

  go.count_down();
  EXPECT_EQ(fetch.wait(), "answer");
  // The guard lives in the task's closure, so the closure must be destroyed before the answer is
  // published, or this check would race with it.
  EXPECT_TRUE(single_flight.try_lock()) << "released before the answer was published";
}

TEST(Completion, ValueBeforeTheDeadlineWins) {
  auto [completer, completion] = make_completion<int>();
  completer.complete(1);
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_TRUE(completion.ready());
  // A value that is present wins over both an expired deadline and a stop already requested.
  EXPECT_EQ(completion.wait_for(0ms, stopped.get_token()), 1);
}

}  // namespace
}  // namespace zarnix::runtime
