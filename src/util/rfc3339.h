// RFC 3339 date-time texts ("2026-12-17T10:08:36.998Z", "2024-05-01T08:00:00+02:00").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zarnix::rfc3339 {

struct Instant {
  std::int64_t unix_seconds;  // seconds since 1970-01-01T00:00:00Z, offset applied
  std::uint32_t nanoseconds;  // the fraction, truncated to nanoseconds
};

// Parses a full date-time: date, "T" (or "t"), time with an
// optional fraction, and "Z" (or "z") or a numeric offset. The date must exist
// (leap years counted); a second of 60 is accepted as a leap second and read
// as the next instant's second 0.
std::optional<Instant> parse(std::string_view text);

// A UTC time with milliseconds, "YYYY-MM-DDTHH:MM:SS.mmmZ": 24 bytes, "T" at
// index 10, "Z" at index 23, and a valid date-time.
bool is_utc_millis(std::string_view text);

}  // namespace zarnix::rfc3339
