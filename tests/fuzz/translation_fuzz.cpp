// A translation reply that is accepted gives exactly the n texts asked for,
// each trimmed and non-empty.
#include "fuzz_check.h"
#include "translation/translation.h"
#include "util/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarnix::translation;
  auto [choice, rest] = fuzz::split(data, size);
  std::size_t n = choice % kMaxRanges + 1;
  auto texts = parse_translation_reply(rest, n);
  if (!texts) {
    FUZZ_CHECK(texts.error().text == kIncomplete);
    return 0;
  }
  FUZZ_CHECK(texts->size() == n);
  for (const auto& text : *texts) {
    FUZZ_CHECK(!text.empty());
    FUZZ_CHECK(zarnix::unicode::trim_white_space(text) == text);
  }
  return 0;
}
