#include "util/semver.h"

#include <gtest/gtest.h>

namespace zarnix::semver {
namespace {

TEST(SemverTest, ReadsVersionsAndWritesThemBack) {
  struct Case {
    std::string_view text;
    std::uint64_t major, minor, patch;
    std::string_view pre, build;
  } cases[] = {
      {"0.2.5", 0, 2, 5, "", ""},
      {"0.2.10", 0, 2, 10, "", ""},
      {"10.20.30", 10, 20, 30, "", ""},
      {"0.3.0-beta.1", 0, 3, 0, "beta.1", ""},
      {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
      {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
      {"1.0.0+20130313144700", 1, 0, 0, "", "20130313144700"},
      {"1.0.0-rc.1+build.01", 1, 0, 0, "rc.1", "build.01"},
      {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre_release, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
    EXPECT_EQ(to_string(*v), c.text);
  }
}

TEST(SemverTest, RefusesWhatIsNotAVersion) {
  for (std::string_view text :
       {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+",
        "1.2.3-01", "1.2.3-beta..1", "1.2.3-beta_1", "1.2.3+build..1", "1.2.3 ", " 1.2.3", "1..3",
        "1.2.-3", "+1.2.3", "1.2.3-+b", "18446744073709551616.0.0", "1.2.3-é"})
    EXPECT_FALSE(parse(text)) << text;
}

}  // namespace
}  // namespace zarnix::semver
