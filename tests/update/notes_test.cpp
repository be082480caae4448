#include <gtest/gtest.h>

#include "update/update.h"

namespace zarnix::update {
namespace {

const std::string kHex64 = "3f5a1c0d9e8b7a6f5e4d3c2b1a0f9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a29";

TEST(CleanReleaseNotesTest, KeepsOnlyDisplayLines) {
  struct Case {
    const char* what;
    std::string body;
    std::string notes;
  } cases[] = {
      {"headings, table, code and a checksum section",
       "## 更新内容\r\n- **修复** `日志`\r\n| 文件 | 大小 |\r\n|---|---|\r\n```\ncode line\n```\n"
       "## SHA256\nabc\n- later line\n",
       "• 修复 日志"},
      {"list marks and emphasis", "* one\n-   two\n-three\n**bold** text\n", "• one\n•   two\n-three\nbold text"},
      {"a rule and blank lines", "a\n\n---\n   \nb", "a\nb"},
      {"a heading that is only kept out", "# Notes\nkept\n### 下载地址\nlost", "kept"},
      {"a verification heading", "x\n# 文件校验\ny", "x"},
      {"SHA must be upper case", "# sha list\nkept", "kept"},
      {"下载 must begin the heading", "# 如何下载\nkept", "kept"},
      {"a bare digest word drops the line", "sha256: " + kHex64 + "\nother", "other"},
      {"upper-case digest word", kHex64.substr(0, 32) + "ABCDEF0123456789ABCDEF0123456789 here\nz", "z"},
      {"a digest in backticks stays", "sha256 `" + kHex64 + "`", "sha256 " + kHex64},
      {"65 digits are not a digest", kHex64 + "0", kHex64 + "0"},
      {"an unclosed code block swallows the rest", "a\n```\nb\nc", "a"},
      {"white space trimmed, Unicode too", "\u3000  indented\u00a0\t\n", "indented"},
      {"empty body", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_release_notes(c.body), c.notes) << c.what;
}

TEST(CleanReleaseNotesTest, LongNotesEndAtTheLastWholeLineWithin8191Bytes) {
  std::string line(99, 'x');  // 100 bytes with its "\n"
  std::string body;
  while (body.size() < 10'000) body += line + "\n";
  std::string notes = clean_release_notes(body);
  // 81 lines make 8099 bytes without the last "\n"; an 82nd would need 8199.
  EXPECT_EQ(notes.size(), 81u * 100 - 1);
  EXPECT_EQ(notes.substr(notes.size() - 99), line);

  // A line that just fits is kept.
  std::string fits = std::string(8000, 'a') + "\n" + std::string(190, 'b');
  EXPECT_EQ(clean_release_notes(fits).size(), 8191u);
  std::string over = std::string(8000, 'a') + "\n" + std::string(191, 'b');
  EXPECT_EQ(clean_release_notes(over), std::string(8000, 'a'));
}

}  // namespace
}  // namespace zarnix::update
