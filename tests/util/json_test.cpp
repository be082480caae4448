#include "util/json.h"

#include <gtest/gtest.h>

#include "support/deep_json.h"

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
      {std::string_view(), false},                // empty with no data behind it
      {"{\"a\":1,}", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_strict(c.text).has_value(), c.ok) << c.text;
}

// Values lie at most kMaxDepth deep, the document itself at depth 1, on the
// fast path and on nlohmann's (which a leading integer beyond 64 bits forces),
// strict or lenient; refusing goes no deeper than the limit.
TEST(JsonDepthTest, NestingPastTheLimitIsRefusedOnEveryPath) {
  using testing::nested_arrays;
  auto objects_around = [](std::size_t depth, std::string_view inner) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    return text.append(inner).append(depth, '}');
  };
  auto arrays_around = [](std::size_t depth, std::string_view inner) {
    return std::string(depth, '[').append(inner).append(depth, ']');
  };
  auto after_big = [](const std::string& value) { return "[184467440737095516160," + value + "]"; };
  const std::size_t max = kMaxDepth;
  struct Case {
    const char* what;
    std::string text;
    bool read;
  } cases[] = {
      {"empty arrays at the limit", nested_arrays(max), true},
      {"empty arrays one past it", nested_arrays(max + 1), false},
      {"a number at the limit", arrays_around(max - 1, "1"), true},
      {"a number one past it", arrays_around(max, "1"), false},
      {"objects to a number at the limit", objects_around(max - 1, "1"), true},
      {"objects to a number one past it", objects_around(max, "1"), false},
      {"objects to an empty one at the limit", objects_around(max - 1, "{}"), true},
      {"objects to an empty one past it", objects_around(max, "{}"), false},
      {"a key's value far too deep", testing::with_deep_member("{}"), false},
      {"far too deep", nested_arrays(), false},
      {"slow path: arrays at the limit", after_big(nested_arrays(max - 1)), true},
      {"slow path: arrays one past it", after_big(nested_arrays(max)), false},
      {"slow path: objects to a number at the limit", after_big(objects_around(max - 2, "1")), true},
      {"slow path: objects to a number one past it", after_big(objects_around(max - 1, "1")), false},
      {"slow path: far too deep", after_big(nested_arrays()), false},
      {"slow path: far too deep in an object", after_big(testing::with_deep_member(R"({"a":1})")), false},
  };
  for (const auto& c : cases) {
    auto strict = parse_strict(c.text);
    EXPECT_EQ(strict.has_value(), c.read) << c.what;
    if (strict && c.text.starts_with("[18446")) {
      EXPECT_TRUE((*strict)[0].is_number_float()) << c.what;
    }
    EXPECT_EQ(!parse_lenient(c.text).is_discarded(), c.read) << c.what;
  }
  // The lenient reading keeps the last of a key given twice, as nlohmann does.
  SortedJson twice = parse_lenient(R"({"a":1,"a":[2]})");
  ASSERT_FALSE(twice.is_discarded());
  EXPECT_EQ(twice, SortedJson::parse(R"({"a":[2]})"));
  EXPECT_TRUE(parse_lenient("{").is_discarded());
}

TEST(JsonStrictTest, KindReaders) {
  auto doc = parse_strict(
      R"({"u":12,"neg":-1,"zero":-0,"f":12.0,"e":1e2,"big":18446744073709551615,
          "huge":18446744073709551616,"i64max":9223372036854775807,"over":9223372036854775808,
          "s":"x","n":null,"list":["a","b"],"mixed":["a",1],"empty":[]})");
  ASSERT_TRUE(doc);
  const SortedJson& d = *doc;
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

// The values read, written back compactly: escapes, surrogate pairs, number
// forms and limits, the deepest nesting taken. Documents the fast reader
// refuses (integers beyond 64 bits) still read as before.
TEST(JsonStrictTest, ValuesReadFromEveryForm) {
  const std::string deep = testing::nested_arrays(kMaxDepth);
  struct Case {
    std::string text;
    std::optional<std::string> dump;  // none: refused
  } cases[] = {
      {R"(["\/\b\f\n\r\t\"\\"])", R"(["/\b\f\n\r\t\"\\"])"},
      {R"(["\u00e9\u4e2d", "\ud83d\ude00", "\u0000x"])", "[\"\u00e9\u4e2d\",\"\U0001F600\",\"\\u0000x\"]"},
      {R"(["\ud800"])", std::nullopt},         // high surrogate alone
      {R"(["\udc00"])", std::nullopt},         // low surrogate alone
      {R"(["\ud800\u0041"])", std::nullopt},  // high surrogate, then no low one
      {"[\"a\x01\"]", std::nullopt},          // control character unescaped
      {R"(["\x"])", std::nullopt},
      {R"([0,-0,-0.0,12,-12,1e5,1E+2,0.5e-3,1e-400])", "[0,0,-0.0,12,-12,100000.0,100.0,0.0005,0.0]"},
      {R"([18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809])",
       "[18446744073709551615,1.8446744073709552e+19,-9223372036854775808,-9.223372036854776e+18]"},
      {R"([1.7976931348623157e308,4.9e-324,0.30000000000000004])",
       "[1.7976931348623157e+308,5e-324,0.30000000000000004]"},
      {"[1e400]", std::nullopt},
      {"[01]", std::nullopt},
      {"[1.]", std::nullopt},
      {"[.5]", std::nullopt},
      {"[-]", std::nullopt},
      {R"({"b":1,"a":{"":null},"c":[true,false]})", R"({"a":{"":null},"b":1,"c":[true,false]})"},
      {deep, deep},
      {"[1,2", std::nullopt},
      {R"({"a" 1})", std::nullopt},
      {R"({"a":1 "b":2})", std::nullopt},
      {"[,1]", std::nullopt},
      {"[1 2]", std::nullopt},
      {"[True]", std::nullopt},
      {"nul", std::nullopt},
      {"\"\xED\xA0\x80\"", std::nullopt},  // a surrogate written in UTF-8
      {"\"\xC0\x80\"", std::nullopt},       // an overlong form
  };
  for (const auto& c : cases) {
    auto doc = parse_strict(c.text);
    ASSERT_EQ(doc.has_value(), c.dump.has_value()) << c.text.substr(0, 80);
    if (doc) {
      // Unicode written back as UTF-8, compared through its escaped form.
      EXPECT_EQ(doc->dump(-1, ' ', true), SortedJson::parse(*c.dump).dump(-1, ' ', true)) << c.text.substr(0, 80);
    }
  }
}

TEST(JsonTextTest, EscapingTheUtf8FormGivesTheAsciiDump) {
  SortedJson value = {{"plain", "a\tb\"c\\"}, {"latin", "é"}, {"cjk", "中文"}, {"emoji", "😀"},
                {"del", "\x7f"}, {"replacement", "\xEF\xBF\xBD"}, {"control", std::string("\x01\0", 2)},
                {"中", {1, "ü", nullptr}}};
  std::string utf8 = value.dump(-1, ' ', false);
  EXPECT_EQ(escape_non_ascii(utf8), value.dump(-1, ' ', true));
  EXPECT_EQ(escape_non_ascii(""), "");
}

TEST(JsonStrictTest, IntegerKindsAsNlohmannReadsThem) {
  auto doc = parse_strict(R"([1,-1,9223372036854775808,1.0])");
  ASSERT_TRUE(doc);
  EXPECT_TRUE((*doc)[0].is_number_unsigned());
  EXPECT_TRUE((*doc)[1].is_number_integer() && !(*doc)[1].is_number_unsigned());
  EXPECT_TRUE((*doc)[2].is_number_unsigned());
  EXPECT_TRUE((*doc)[3].is_number_float());
}

}  // namespace
}  // namespace zarnix::json
