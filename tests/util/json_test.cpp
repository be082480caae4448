#include "util/json.h"

#include <gtest/gtest.h>

namespace zarnix::json {
namespace {

TEST(JsonStrictTest, AcceptsAndRefusesDocuments) {
  struct Case {
    std::string_view text;
    bool ok;
  } cases[] = {
      {R"({"a":1,"b":[1,2],"c":{"d":null}})", true},
      {" \t\r\n{}\r\n ", true},
      {R"({"a":{"x":1},"b":{"x":2}})", true},     // equal keys in different objects
      {R"([{"x":1},{"x":2}])", true},
      {R"({"a":1,"a":1})", false},                // duplicate at the top
      {R"({"a":{"x":1,"y":2,"x":3}})", false},   // duplicate inside
      {R"([{"k":[{"z":0,"z":0}]}])", false},      // duplicate deep inside an array
      {R"({"a":1} x)", false},                    // content after the document
      {R"({"a":1}{})", false},
      {"{}\f", false},                            // form feed is not JSON white space
      {std::string_view("{}\0", 3), false},
      {std::string_view("{}\0{", 4), false},
      {"\xEF\xBB\xBF{}", false},                  // byte-order mark
      {"{\"a\":\"\xC3\"}", false},                // cut UTF-8 sequence
      {"", false},
      {"{\"a\":1,}", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_strict(c.text).has_value(), c.ok) << c.text;
}

TEST(JsonStrictTest, KindReaders) {
  auto doc = parse_strict(
      R"({"u":12,"neg":-1,"zero":-0,"f":12.0,"e":1e2,"big":18446744073709551615,
          "huge":18446744073709551616,"i64max":9223372036854775807,"over":9223372036854775808,
          "s":"x","n":null,"list":["a","b"],"mixed":["a",1],"empty":[]})");
  ASSERT_TRUE(doc);
  const Json& d = *doc;
  EXPECT_EQ(as_u64(d["u"]), 12u);
  EXPECT_EQ(as_u64(d["neg"]), std::nullopt);
  EXPECT_EQ(as_u64(d["zero"]), 0u);
  EXPECT_EQ(as_u64(d["f"]), std::nullopt);
  EXPECT_EQ(as_u64(d["e"]), std::nullopt);
  EXPECT_EQ(as_u64(d["big"]), 18446744073709551615u);
  EXPECT_EQ(as_u64(d["huge"]), std::nullopt);
  EXPECT_EQ(as_u64(d["s"]), std::nullopt);
  EXPECT_EQ(as_i64(d["neg"]), -1);
  EXPECT_EQ(as_i64(d["i64max"]), INT64_MAX);
  EXPECT_EQ(as_i64(d["over"]), std::nullopt);
  EXPECT_EQ(as_i64(d["f"]), std::nullopt);

  ASSERT_NE(as_string(d["s"]), nullptr);
  EXPECT_EQ(*as_string(d["s"]), "x");
  EXPECT_EQ(as_string(d["n"]), nullptr);

  EXPECT_TRUE(is_string_or_null(member(d, "s")));
  EXPECT_TRUE(is_string_or_null(member(d, "n")));
  EXPECT_TRUE(is_string_or_null(member(d, "absent")));
  EXPECT_FALSE(is_string_or_null(member(d, "u")));

  EXPECT_TRUE(is_string_array(d["list"]));
  EXPECT_TRUE(is_string_array(d["empty"]));
  EXPECT_FALSE(is_string_array(d["mixed"]));
  EXPECT_FALSE(is_string_array(d["n"]));

  EXPECT_EQ(member(d["list"], "a"), nullptr);  // not an object
}

}  // namespace
}  // namespace zarnix::json
