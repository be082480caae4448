#include "util/base64.h"

#include <gtest/gtest.h>

namespace zarnix {
namespace {

TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base64_encode(std::as_bytes(std::span(c.bytes.data(), c.bytes.size()))), c.text);
}

TEST(Base64, LongInputKeepsItsLength) {
  std::string bytes(3 * 1024 * 1024 + 2, 'x');  // more than one block of the encoder
  auto text = base64_encode(std::as_bytes(std::span(bytes.data(), bytes.size())));
  EXPECT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3));
  EXPECT_TRUE(text.ends_with("eHg="));
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace zarnix
