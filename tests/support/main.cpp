#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  // Tests talk to loopback only; a proxy from the environment would take
  // requests elsewhere.
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    unsetenv(name);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
