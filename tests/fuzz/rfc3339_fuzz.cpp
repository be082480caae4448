// The date-time reader against a small reader written from RFC 3339's
// grammar: both accept the same texts and read the same instant.
#include <optional>

#include "fuzz_check.h"
#include "util/rfc3339.h"

namespace {

// Reads a text from its front. Once `ok` is false it stays false and nothing more is taken, so
// reference() can read its fields in a row and test `ok` at the end.
struct Cursor {
  std::string_view rest;
  bool ok = true;

  // Exactly `count` digits.
  int digits(std::size_t count) {
    // The comma expression clears `ok` and returns 0; that 0 means nothing until `ok` has been
    // looked at.
    if (!ok || rest.size() < count) return ok = false, 0;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = rest[i];
      if (c < '0' || c > '9') return ok = false, 0;
      value = value * 10 + (c - '0');
    }
    rest.remove_prefix(count);
    return value;
  }
  // A miss leaves `ok` and `rest` as they were, so the caller can try another character.
  bool take(char c) {
    if (!ok || rest.empty() || rest.front() != c) return false;
    rest.remove_prefix(1);
    return true;
  }
  void expect(char c) { ok = take(c) && ok; }
  void expect_either(char a, char b) { ok = (take(a) || take(b)) && ok; }
};

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, or the table is read out of bounds.
int month_days(std::int64_t y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01, counted one year and one month at a time.
std::int64_t days_since_epoch(std::int64_t y, int m, int d) {
  // At most one of the two year loops runs. 1969-12-31 gives -365 + 334 + 31 - 1 = -1, the day
  // before the epoch.
  std::int64_t days = 0;
  for (std::int64_t year = 1970; year < y; ++year) days += leap(year) ? 366 : 365;
  for (std::int64_t year = y; year < 1970; ++year) days -= leap(year) ? 366 : 365;
  for (int month = 1; month < m; ++month) days += month_days(y, month);
  return days + d - 1;
}

std::optional<zarnix::rfc3339::Instant> reference(std::string_view text) {
  Cursor c{text};
  int year = c.digits(4);
  c.expect('-');
  int month = c.digits(2);
  c.expect('-');
  int day = c.digits(2);
  c.expect_either('T', 't');
  int hour = c.digits(2);
  c.expect(':');
  int minute = c.digits(2);
  c.expect(':');
  int second = c.digits(2);
  std::uint32_t nanos = 0;
  if (c.ok && c.take('.')) {
    std::size_t count = 0;
    while (!c.rest.empty() && c.rest.front() >= '0' && c.rest.front() <= '9') {
      // Digits after the ninth are read but dropped, so a fraction is cut, not rounded. ".5" gives
      // 5, then eight more factors of ten make it 500000000.
      if (count < 9) nanos = nanos * 10 + (c.rest.front() - '0');
      ++count;
      c.rest.remove_prefix(1);
    }
    if (count == 0) return std::nullopt;
    for (; count < 9; ++count) nanos *= 10;
  }
  int offset = 0;
  if (c.ok && (c.take('Z') || c.take('z'))) {
  } else if (c.ok && (c.take('+') || c.take('-'))) {
    // take() has already removed the sign, so it is the character just before what is left.
    int sign = text[text.size() - c.rest.size() - 1] == '-' ? -1 : 1;
    int oh = c.digits(2);
    c.expect(':');
    int om = c.digits(2);
    if (oh > 23 || om > 59) return std::nullopt;
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (!c.ok || !c.rest.empty()) return std::nullopt;
  // The month is checked first because month_days() indexes its table with it.
  if (month < 1 || month > 12 || day < 1 || day > month_days(year, month)) return std::nullopt;
  // Second 60, a leap second, is accepted in any minute and counts as the first second of the next
  // one.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::int64_t seconds = days_since_epoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // 1970-01-01T01:00:00+01:00 gives 3600 - 3600 = 0.
  return zarnix::rfc3339::Instant{seconds - offset, nanos};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarnix::rfc3339;
  std::string_view text = fuzz::text(data, size);
  auto instant = parse(text);
  auto expected = reference(text);
  FUZZ_CHECK(instant.has_value() == expected.has_value());
  if (instant) {
    FUZZ_CHECK(instant->unix_seconds == expected->unix_seconds);
    FUZZ_CHECK(instant->nanoseconds == expected->nanoseconds);
  }
  // The fixed places fit "1970-01-01T00:00:00.000Z"; `expected` vouches for the digits between
  // them.
  bool millis = text.size() == 24 && text[10] == 'T' && text[19] == '.' && text[23] == 'Z' && expected;
  FUZZ_CHECK(is_utc_millis(text) == millis);
  return 0;
}
