#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zarnix::unicode {
namespace {

TEST(Utf8, Validity) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"", true},
      {"plain ascii, long enough for the word-at-a-time path", true},
      {"\xC2\xA9", true},                  // U+00A9
      {"\xE4\xB8\xAD\xE6\x96\x87", true},  // 中文
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xEF\xBB\xBF{}", true},            // byte-order mark
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xED\x9F\xBF", true},              // U+D7FF, just below the surrogates
      {"abc\xFF", false},
      {"\x80", false},                     // lone continuation
      {"\xC0\xAF", false},                 // overlong "/"
      {"\xC1\xBF", false},
      {"\xE0\x80\xAF", false},             // overlong
      {"\xF0\x80\x80\xAF", false},         // overlong
      {"\xED\xA0\x80", false},             // surrogate U+D800
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE4\xB8", false},                 // truncated at the end
      {"\xE4\x41\xAD", false},             // continuation missing
      {"12345678\xE4\xB8", false},         // truncated after a fast-path word
  };
  for (const auto& [bytes, valid] : cases) {
    EXPECT_EQ(is_valid_utf8(bytes), valid) << testing::PrintToString(bytes);
  }
}

TEST(Utf8, PrefixCountsScalarValues) {
  const std::string text = "a\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a 中 😀 z
  EXPECT_EQ(utf8_prefix(text, 0), "");
  EXPECT_EQ(utf8_prefix(text, 2), "a\xE4\xB8\xAD");
  EXPECT_EQ(utf8_prefix(text, 3), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_prefix(text, 4), text);
  EXPECT_EQ(utf8_prefix(text, 100), text);
}

}  // namespace
}  // namespace zarnix::unicode
