/*
 * Shows that a stop token taken from a handle fires when the handle is cancelled, destroyed or
 * overwritten, and that a moved-from handle no longer has that effect. Tokens are taken before the
 * handle is moved or ended and stay usable afterwards. The last test uses such a token to end a
 * queued wait on a semaphore.
 */
#include "runtime/cancel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>

#include "runtime/completion.h"
#include "runtime/pool.h"
#include "runtime/semaphore.h"

namespace zarnix::runtime {
namespace {

TEST(CancelHandle, FiresOnCancelDropOrOverwrite) {
  struct Case {
    const char* name;
    void (*end)(std::optional<CancelHandle>&);
  };
  const Case cases[] = {
      {"cancel", [](std::optional<CancelHandle>& h) { h->cancel(); }},
      {"drop", [](std::optional<CancelHandle>& h) { h.reset(); }},
      {"overwrite", [](std::optional<CancelHandle>& h) { *h = CancelHandle(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Optional, so that a case can destroy the handle before the scope ends.
    std::optional<CancelHandle> handle(std::in_place);
    std::stop_token receiver = handle->token();
    int fired = 0;
    // Runs in the thread that requests the stop, here this one, so a plain int is enough.
    std::stop_callback count(receiver, [&] { ++fired; });
    EXPECT_FALSE(receiver.stop_requested());
    c.end(handle);
    EXPECT_TRUE(receiver.stop_requested());
    handle.reset();  // a later drop or second cancel is no second signal
    EXPECT_EQ(fired, 1);
  }
}

TEST(CancelHandle, MovedFromHandleIsInert) {
  std::optional<CancelHandle> original(std::in_place);
  std::stop_token receiver = original->token();
  CancelHandle moved(std::move(*original));
  original->cancel();
  original.reset();
  EXPECT_FALSE(receiver.stop_requested());
  moved.cancel();
  EXPECT_TRUE(receiver.stop_requested());
}

TEST(CancelHandle, ReplacedMapEntryCancelsItsReceiver) {
  std::map<std::int64_t, CancelHandle> running;
  CancelHandle first;
  std::stop_token first_receiver = first.token();
  running.insert_or_assign(7, std::move(first));
  CancelHandle second;
  std::stop_token second_receiver = second.token();
  // The key exists already, so this assigns over the first handle, which fires its token.
  running.insert_or_assign(7, std::move(second));
  EXPECT_TRUE(first_receiver.stop_requested());
  EXPECT_FALSE(second_receiver.stop_requested());
  running.erase(7);
  EXPECT_TRUE(second_receiver.stop_requested());
}

// A queued worker listens for its handle while it waits for a permit.
TEST(CancelHandle, DroppingTheHandleEndsAWaitForAPermit) {
  TaskPool pool("queue", 0);
  Semaphore permits(1);
  // Takes the single permit, so the worker has to queue.
  auto busy = permits.try_acquire();
  std::optional<CancelHandle> handle(std::in_place);
  auto worker = run_on(pool, [&, receiver = handle->token()] {
    return permits.acquire(receiver).has_value();
  });
  while (permits.waiters() < 1) std::this_thread::yield();
  handle.reset();
  EXPECT_EQ(worker.wait(), false);
  busy->release();
  // Succeeds because the cancelled waiter left no claim behind that would swallow the released
  // permit.
  EXPECT_TRUE(permits.try_acquire());
}

}  // namespace
}  // namespace zarnix::runtime
