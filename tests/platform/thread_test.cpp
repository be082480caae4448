/*
 * Checks that run_with_stack runs a function on a new thread with at least the requested stack and
 * joins it, or reports failure without running it.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <thread>

namespace zarnix::platform {
namespace {

TEST(RunWithStack, RunsOnAnotherThreadWithTheAskedStackAndJoins) {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  std::size_t seen_stack = 0;
  std::thread::id seen_thread;
  bool finished = false;
  auto ran = run_with_stack(kStack, [&] {
    pthread_attr_t attr;
    // Reads the attributes of the running thread, so the size is the one really in effect.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &seen_stack);
    pthread_attr_destroy(&attr);
    seen_thread = std::this_thread::get_id();
    finished = true;
  });
  ASSERT_TRUE(ran);
  EXPECT_TRUE(finished);  // joined before returning
  EXPECT_NE(seen_thread, std::this_thread::get_id());
  // At least, not exactly, since the system may round a stack size up.
  EXPECT_GE(seen_stack, kStack);
}

TEST(RunWithStack, ImpossibleStackFailsWithoutRunning) {
  bool ran_body = false;
  auto ran = run_with_stack(1, [&] { ran_body = true; });  // below PTHREAD_STACK_MIN
  EXPECT_FALSE(ran);
  EXPECT_FALSE(ran_body);
}

}  // namespace
}  // namespace zarnix::platform
