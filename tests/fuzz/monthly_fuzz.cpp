// The issue list is consecutive, newest first, down to the minimum; an issue
// file's record round-trips through its JSON form.
#include "fuzz_check.h"
#include "monthly/monthly.h"
#include "util/json.h"

namespace {

void list(std::string_view readme, std::uint32_t minimum) {
  using namespace zarnix::monthly;
  auto numbers = parse_issue_list(readme, minimum);
  if (!numbers) {
    FUZZ_CHECK(numbers.error().text == kListIncomplete);
    return;
  }
  FUZZ_CHECK(!numbers->empty());
  FUZZ_CHECK(numbers->back() == minimum);
  for (std::size_t i = 1; i < numbers->size(); ++i) FUZZ_CHECK((*numbers)[i] + 1 == (*numbers)[i - 1]);
  // The newest is the largest number the README links.
  auto linked = parse_issue_numbers(readme, minimum);
  std::uint32_t newest = 0;
  while (auto n = linked.next()) newest = std::max(newest, *n);
  FUZZ_CHECK(newest == numbers->front());
}

void issue(std::uint32_t number, std::string_view text) {
  using namespace zarnix::monthly;
  const LinkHosts hosts{"github.com", "hellogithub.com"};
  auto parsed = parse_monthly_issue(number, text, hosts);
  if (!parsed) return;
  FUZZ_CHECK(parsed->number == number);
  FUZZ_CHECK(parsed->projects.size() <= kMaxProjects);
  auto read = read_issue(to_json(*parsed));
  FUZZ_CHECK(read && *read == *parsed);
  auto text_again = zarnix::json::parse_strict(to_json(*parsed).dump());
  FUZZ_CHECK(text_again);
  read = read_issue(*text_again);
  FUZZ_CHECK(read && *read == *parsed);
}

}  // namespace

// Byte 0: which parser (low bit) and the number (the rest, small so that
// seeds and mutations meet the numbers written in the text).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [choice, rest] = fuzz::split(data, size);
  std::uint32_t number = 100 + (choice >> 1);
  if (choice & 1)
    issue(number, rest);
  else
    list(rest, number);
  return 0;
}
