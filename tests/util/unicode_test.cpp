#include "util/unicode.h"

#include <gtest/gtest.h>

namespace zarnix::unicode {
namespace {

TEST(UnicodeTest, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("\u3000 a b\u00a0\n"), "a b");
  EXPECT_EQ(trim_white_space("\u200bx"), "\u200bx");  // zero-width space is not white space
  EXPECT_TRUE(is_blank(" \t\u2003\r\n"));
  EXPECT_FALSE(is_blank("。"));
}

TEST(UnicodeTest, NameKeyKeepsLettersAndDigitsLowerCased) {
  struct Case {
    const char* in;
    const char* key;
  } cases[] = {
      {"Notepad++", "notepad"},      {"notepad-plus-plus", "notepadplusplus"},
      {"PowerShell 7-x64", "powershell7x64"}, {"思源笔记", "思源笔记"},
      {"ÀBÇ_2²", "àbç2²"},          {"a-b", "ab"},
      {"Straße", "straße"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_key(c.in), c.key) << c.in;
}

TEST(UnicodeTest, CountsScalarValuesAndReplacesInvalidBytes) {
  EXPECT_EQ(count_code_points("中文ab"), 4u);
  EXPECT_EQ(sanitize_utf8("a\xff" "b"), "a\uFFFD" "b");
  EXPECT_EQ(to_lower("ÀİΣ"), "ài̇ς");  // final sigma in word-final position
}

}  // namespace
}  // namespace zarnix::unicode
