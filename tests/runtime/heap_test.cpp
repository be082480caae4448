// The heap policy that the desktop shell and the test host share.
#include "runtime/heap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/pool.h"

// Under AddressSanitizer its own allocator serves every block: glibc's arenas,
// whose pages the policy gives back, are not in use, so there is nothing to test.
#ifndef __SANITIZE_ADDRESS__
namespace zarnix {
namespace {

double rss_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  return -1;
}

// 96 MiB in blocks of 96 bytes, as a parsed catalogue is made of, then freed
// but for a block made after them, which keeps their room from being the
// arena's free end (as what comes next in a running program does).
std::unique_ptr<char[]> build_and_free() {
  std::vector<std::unique_ptr<char[]>> blocks(1 << 20);
  for (auto& block : blocks) {
    block = std::make_unique<char[]>(96);
    block[0] = 1;
  }
  return std::make_unique<char[]>(96);
}

TEST(HeapPolicyTest, FreedPagesGoBackAfterAPoolBurstAndOnRequest) {
  runtime::set_heap_policy();
  double before = rss_mib();
  ASSERT_GT(before, 0);

  std::unique_ptr<char[]> kept_by_pool, kept_by_thread;
  std::promise<void> done;
  runtime::tasks().spawn([&] {
    kept_by_pool = build_and_free();
    done.set_value();
  });
  done.get_future().wait();
  // The burst's last task gives the pages back just after it ends.
  double after = rss_mib();
  for (int i = 0; i < 100 && after > before + 48; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    after = rss_mib();
  }
  EXPECT_LT(after, before + 48) << "MiB resident after the burst";

  // A large answer built on a thread outside the pools.
  std::thread([&] { kept_by_thread = build_and_free(); }).join();
  runtime::give_back_free_pages();
  EXPECT_LT(rss_mib(), before + 48) << "MiB resident after the trim";
}

}  // namespace
}  // namespace zarnix
#endif
