// An accepted document dumps and reads back to an equal value, and the
// strict reader never accepts what nlohmann's own reader refuses.
#include "fuzz_check.h"
#include "util/json.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zarnix::json::parse_strict;
  std::string_view input = fuzz::text(data, size);
  auto doc = parse_strict(input);
  if (!doc) return 0;
  FUZZ_CHECK(zarnix::unicode::is_valid_utf8(input));
  FUZZ_CHECK(nlohmann::json::accept(input));
  for (int indent : {-1, 2}) {
    std::string written = doc->dump(indent);
    auto again = parse_strict(written);
    FUZZ_CHECK(again);
    FUZZ_CHECK(*again == *doc);
    FUZZ_CHECK(again->dump(indent) == written);
  }
  return 0;
}
