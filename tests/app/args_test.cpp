/*
 * Feeds small JSON objects to the argument reader and checks what it accepts and the exact words
 * it refuses with. A test parses a literal, pairs the object with a command name in a Reader, and
 * asks for one key through a typed getter. The getter answers a result: either the converted value
 * or an error whose text carries the key, the command name and the reason.
 */
#include "app/args.h"

#include <gtest/gtest.h>

namespace zarnix::args {
namespace {

OrderedJson parse(const char* text) { return OrderedJson::parse(text); }

TEST(ArgsTest, MissingKeyNamesKeyAndCommand) {
  auto args = parse(R"({"repo":"a/b"})");
  Reader r{args, "favorite"};
  auto saved = r.flag("saved");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text,
            "invalid args `saved` for command `favorite`: command favorite missing required key saved");
}

// Kinds go by how the number is written, not by its worth: 1.0 and 1e3 are whole but parse as
// floating point, so both getters refuse them. 4294967295 is the largest u32, so one more passes
// only i64, and 9223372036854775808 is one past the largest i64.
TEST(ArgsTest, IntegerKinds) {
  struct Case {
    const char* json;
    bool u32_ok;
    bool i64_ok;
  } cases[] = {
      {R"({"n":0})", true, true},
      {R"({"n":4294967295})", true, true},
      {R"({"n":4294967296})", false, true},
      {R"({"n":-1})", false, true},
      {R"({"n":1.5})", false, false},
      {R"({"n":1.0})", false, false},
      {R"({"n":1e3})", false, false},
      {R"({"n":"1"})", false, false},
      {R"({"n":9223372036854775808})", false, false},
      {R"({"n":null})", false, false},
  };
  for (const auto& c : cases) {
    auto args = parse(c.json);
    Reader r{args, "cmd"};
    EXPECT_EQ(r.u32("n").has_value(), c.u32_ok) << c.json;
    EXPECT_EQ(r.i64("n").has_value(), c.i64_ok) << c.json;
  }
}

TEST(ArgsTest, WrongKindDescribesTheValue) {
  auto args = parse(R"({"id":1.5})");
  Reader r{args, "remove_transfer"};
  auto id = r.i64("id");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().text,
            "invalid args `id` for command `remove_transfer`: invalid type: floating point `1.5`, "
            "expected i64");
}

TEST(ArgsTest, OptionalAndSource) {
  auto args = parse(R"({"repo":null,"id":7,"source":"mirror","bad":"ftp"})");
  Reader r{args, "cmd"};
  // The outer value() says the read succeeded; the inner nullopt says nothing was given. Null and
  // an absent key come out the same.
  EXPECT_EQ(r.optional_text("repo").value(), std::nullopt);
  EXPECT_EQ(r.optional_text("absent").value(), std::nullopt);
  EXPECT_EQ(r.optional_i64("id").value(), 7);
  EXPECT_EQ(r.source("source").value(), "mirror");
  EXPECT_EQ(r.source("absent").value(), "github");
  EXPECT_FALSE(r.source("bad"));
}

// A variant is written either as a bare string or as a map with that one key and a null value; a
// map with a payload, or with no key, is refused.
TEST(ArgsTest, SourceForms) {
  struct Case {
    const char* args;
    const char* want;     // the variant, or nullptr
    const char* failure;  // the text, when refused
  } cases[] = {
      {R"({"source":{"mirror":null}})", "mirror", nullptr},
      {R"({"source":{"github":null}})", "github", nullptr},
      {R"({"source":"ftp"})", nullptr,
       "invalid args `source` for command `download`: unknown variant `ftp`, expected `github` or `mirror`"},
      {R"({"source":{"ftp":null}})", nullptr,
       "invalid args `source` for command `download`: unknown variant `ftp`, expected `github` or `mirror`"},
      {R"({"source":5})", nullptr,
       "invalid args `source` for command `download`: invalid type: integer `5`, expected string or map"},
      {R"({"source":true})", nullptr,
       "invalid args `source` for command `download`: invalid type: boolean `true`, expected string or map"},
      {R"({"source":{"mirror":1}})", nullptr,
       "invalid args `source` for command `download`: invalid type: integer `1`, expected unit variant"},
      {R"({"source":{}})", nullptr,
       "invalid args `source` for command `download`: invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    auto args = parse(c.args);
    auto got = Reader{args, "download"}.source("source");
    if (c.want) {
      EXPECT_EQ(got.value(), c.want) << c.args;
    } else {
      ASSERT_FALSE(got) << c.args;
      EXPECT_EQ(got.error().text, c.failure);
    }
  }
}

TEST(ArgsTest, Ranges) {
  auto ok = parse(R"({"r":[[0,5],[7,9]]})");
  auto got = Reader{ok, "t"}.ranges("r");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[1].second, 9u);
  // 2^64-1 does not fit a signed 64-bit integer, so bounds have to be read as unsigned throughout.
  auto widest = parse(R"({"r":[[0,18446744073709551615]]})");
  auto top = Reader{widest, "t"}.ranges("r");
  ASSERT_TRUE(top) << "the largest u64 is a bound like any other";
  EXPECT_EQ((*top)[0].second, UINT64_MAX);
  for (const char* bad : {R"({"r":[[0,5,6]]})", R"({"r":[[0]]})", R"({"r":[[-1,2]]})",
                          R"({"r":[[0.5,2]]})", R"({"r":[0,1]})", R"({"r":{}})"}) {
    auto args = parse(bad);
    // The extra parentheses keep the comma inside Reader{...} from splitting the macro's argument
    // in two.
    EXPECT_FALSE((Reader{args, "t"}.ranges("r"))) << bad;
  }
}

}  // namespace
}  // namespace zarnix::args
