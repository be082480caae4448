/*
 * Checks what lock_state returns for a Shared value: a guard that reaches the value and unlocks at
 * the end of its scope, or an error once a holder has left by an exception.
 */
#include "runtime/lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace zarnix {
namespace {

TEST(LockStateTest, GuardGivesTheValueAndReleases) {
  Shared<int> shared(41);
  {
    auto guard = lock_state(shared);
    ASSERT_TRUE(guard);
    **guard += 1;
  }
  // Locking on another thread shows that the first guard really let go when its scope ended.
  std::thread other([&] {
    auto guard = lock_state(shared);
    ASSERT_TRUE(guard);
    EXPECT_EQ(**guard, 42);
  });
  other.join();
}

TEST(LockStateTest, HolderLeavingByExceptionPoisonsForGood) {
  Shared<int> shared(0);
  try {
    auto guard = lock_state(shared);
    ASSERT_TRUE(guard);
    **guard = 7;
    throw std::runtime_error("body failed");
  } catch (const std::runtime_error&) {
  }
  // Several attempts, because a refused lock must not clear the poison for the next one.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto again = lock_state(shared);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, "数据暂时不可用");
  }
}

TEST(LockStateTest, GuardCreatedDuringUnwindingDoesNotPoison) {
  // A destructor that locks while another exception unwinds must not poison.
  Shared<int> shared(0);
  struct Locker {
    Shared<int>& s;
    // Runs while "elsewhere" is already unwinding, so the guard is both created and destroyed with
    // an exception in flight.
    ~Locker() {
      auto guard = lock_state(s);
      if (guard) **guard = 1;
    }
  };
  try {
    Locker locker{shared};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  auto guard = lock_state(shared);
  ASSERT_TRUE(guard);
  EXPECT_EQ(**guard, 1);
}

}  // namespace
}  // namespace zarnix
