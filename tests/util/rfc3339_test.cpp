#include "util/rfc3339.h"

#include <gtest/gtest.h>

namespace zarnix::rfc3339 {
namespace {

TEST(Rfc3339Test, ParsesToUnixTime) {
  struct Case {
    std::string_view text;
    std::int64_t seconds;
    std::uint32_t nanos;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0},
      {"2026-12-17T10:08:36.998Z", 1797502116, 998000000},
      {"2000-02-29t23:59:59.5z", 951868799, 500000000},
      {"1970-01-01T02:00:00+02:00", 0, 0},
      {"1969-12-31T23:30:00-00:30", 0, 0},
      {"2016-12-31T23:59:60Z", 1483228800, 0},
      {"1970-01-01T00:00:00.1234567891Z", 0, 123456789},
  };
  for (const auto& c : cases) {
    auto got = parse(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->unix_seconds, c.seconds) << c.text;
    EXPECT_EQ(got->nanoseconds, c.nanos) << c.text;
  }
}

TEST(Rfc3339Test, RefusesMalformedAndImpossibleTimes) {
  for (std::string_view text : {
           "", "2026-12-17", "2026-12-17 10:08:36Z", "2026-12-17T10:08:36",
           "2026-12-17T10:08:36.Z", "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z",
           "1900-02-29T00:00:00Z", "2026-04-31T00:00:00Z", "2026-12-17T24:00:00Z",
           "2026-12-17T10:60:00Z", "2026-12-17T10:08:61Z", "2026-12-17T10:08:36+0200",
           "2026-12-17T10:08:36Z ", "2026-1-17T10:08:36Z", "2026-12-17T10:08:36+24:00"})
    EXPECT_FALSE(parse(text)) << text;
}

TEST(Rfc3339Test, UtcWithMilliseconds) {
  EXPECT_TRUE(is_utc_millis("2026-12-17T10:08:36.998Z"));
  for (std::string_view text : {"2026-12-17 10:08:36.998Z", "2026-12-17T10:08:36Z",
                                "2026-12-17T10:08:36.99Z", "2026-12-17T10:08:36.9980Z",
                                "2026-12-17t10:08:36.998Z", "2026-12-17T10:08:36.998z",
                                "2026-02-30T10:08:36.998Z", "2026-12-17T10:08:36.998+00:00"})
    EXPECT_FALSE(is_utc_millis(text)) << text;
}

}  // namespace
}  // namespace zarnix::rfc3339
