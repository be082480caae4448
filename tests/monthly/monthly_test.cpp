/*
 * Checks the parsing and validation of monthly issues on plain strings, without network or
 * database. The tests follow the data: a README gives the issue numbers, an issue file gives its
 * projects, validate_issue judges the result, and the JSON record is written and read back. The
 * last test holds the built-in issues to the same validation. Parsers report failure through a
 * fixed error text, which the tests compare with the named constants.
 */
#include "monthly/monthly.h"

#include <gtest/gtest.h>

#include "support/deep_json.h"

#include <numeric>

#include "monthly/refresh.h"

namespace zarnix::monthly {
namespace {

// The first host is where repositories live. The second serves click-counter links, which count as
// project links when their target points at the first.
const LinkHosts kHosts{"github.com", "hellogithub.com"};

// The highest linked number sets the top, and each number from there down to the minimum must be
// linked, in any order and with repeats allowed. With 131, 129 and 128 linked and a minimum of
// 128, the missing 130 makes the whole list incomplete.
TEST(MonthlyList, FromTheNewestLinkDownToTheMinimum) {
  // Links below the minimum are ignored, so 1 and 64 do not open a gap under 128. One plus sign
  // before the digits is accepted, while two, a minus, a space, trailing letters or a missing
  // closing bracket drop the link. So does 4294967296, one more than 32 bits can hold.
  struct Case {
    const char* readme;
    std::uint32_t minimum;
    std::vector<std::uint32_t> numbers;  // empty: incomplete
  } cases[] = {
      {"[第 129 期](/content/HelloGitHub129.md) [131](/content/HelloGitHub131.md)\n"
       "[130](/content/HelloGitHub130.md) [again](/content/HelloGitHub131.md)"
       " [128](/content/HelloGitHub128.md)",
       128, {131, 130, 129, 128}},
      {"(/content/HelloGitHub131.md) (/content/HelloGitHub129.md)", 128, {}},
      {"(/content/HelloGitHub131.md) (/content/HelloGitHub129.md) (/content/HelloGitHub128.md)", 128, {}},
      {"(/content/HelloGitHub1.md) (/content/HelloGitHub64.md) (/content/HelloGitHub128.md)", 128, {128}},
      {"(/content/HelloGitHub+129.md) (/content/HelloGitHub128.md)", 128, {129, 128}},
      {"(/content/HelloGitHub130a.md) (/content/HelloGitHub.md) (/content/HelloGitHub-130.md)"
       "(/content/HelloGitHub4294967296.md) (/content/HelloGitHub++130.md)"
       "(/content/HelloGitHub 130.md) (/content/HelloGitHub128.md)",
       128, {128}},
      {"(/content/HelloGitHub130.md (/content/HelloGitHub128.md)", 128, {128}},
      {"nothing linked", 128, {}},
      {"(/content/HelloGitHub127.md)", 128, {}},
  };
  for (const auto& c : cases) {
    auto list = parse_issue_list(c.readme, c.minimum);
    if (c.numbers.empty()) {
      ASSERT_FALSE(list) << c.readme;
      EXPECT_EQ(list.error().text, kListIncomplete);
    } else {
      ASSERT_TRUE(list) << c.readme;
      EXPECT_EQ(*list, c.numbers) << c.readme;
    }
  }
}

// Unlike the list above, this neither sorts nor removes repeats: 130 comes out twice and 12 is
// skipped as below 100. A caller that needs a run without gaps has to arrange the numbers itself.
TEST(MonthlyList, NumbersComeLazilyInReadmeOrder) {
  auto numbers = parse_issue_numbers(
      "x/content/HelloGitHub130.md) /content/HelloGitHub12.md) /content/HelloGitHub128.md)"
      " /content/HelloGitHub130.md)",
      100);
  std::vector<std::uint32_t> seen;
  while (auto n = numbers.next()) seen.push_back(*n);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{130, 128, 130}));
  // Asking again after the end must stay harmless and give nothing.
  EXPECT_EQ(numbers.next(), std::nullopt);
}

// An issue file in HelloGitHub's layout around the given body lines.
std::string issue_file(std::uint32_t number, const std::string& lines) {
  // The newline before the closing heading is needed because lines may come without one, and a
  // heading is recognised at the start of a line.
  return "# 《HelloGitHub》第 " + std::to_string(number) +
         " 期\n\n> 兴趣是最好的老师。\n\n## 目录\n\n" + lines + "\n## 声明\n\n本作品采用署名协议。\n";
}

// Shows which lines are passed over and which fail the issue. A link into a subdirectory, another
// site, a repeated repository or a malformed number is skipped without error, but a well-formed
// project line without a summary fails the whole file.
TEST(MonthlyIssue, ReadsProjectLinesUnderTheirSections) {
  // One character over the limit for a category, which is expected back as 40.
  std::string category41(41, 'x');
  std::string text = "\n  \t\n  " + issue_file(129,
      "1、[不属于任何分类](https://github.com/First/one)：没有标题时属于其它。\n"
      "### C 项目\n"
      "2、[libfoo](https://github.com/Owner/libfoo)：一个很小的库。第二句话。\n"
      "3、[click](https://hellogithub.com/periodical/statistics/click?target=https://github.com/click/Target//)"
      "：：:通过统计链接\n"
      "4、[deep](https://github.com/owner/repo/tree/main/sub)：子目录被跳过。\n"
      "5、[dup](https://github.com/OWNER/LIBFOO)：大小写不同的重复。\n"
      "6、[other](https://gitlab.com/a/b)：别的网站。\n"
      "x、[bad](https://github.com/bad/number)：序号不是数字。\n"
      "7. [dot](https://github.com/dot/number)：没有顿号。\n"
      "8、[unclosed](https://github.com/un/closed：没有右括号。\n"
      "   +9、[spaced](https://github.com/spaced/out)   前后的空白。  \r\n"
      "### Go 项目 项目\n"
      "10、[go](https://github.com/go/x)\n"
      "### " + category41 + "\n"
      "11、[long](https://github.com/long/category)：长分类。\n"
      "## 赞助\n"
      "12、[sponsor](https://github.com/after/sponsor)：赞助之后不读。\n");
  // Appended behind the closing statement, where project lines no longer count.
  text += "13、[after](https://github.com/after/statement)：声明之后不读。\n";

  // The Go line has no summary, so the issue fails as a whole; judge the rest first.
  auto failed = parse_monthly_issue(129, text, kHosts);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, kProjectsIncomplete);

  // Adding the missing summary to the Go line is the sole change between the failing and the
  // passing parse, which ties the failure to that line.
  auto pos = text.find("10、[go](https://github.com/go/x)");
  text.insert(pos + std::string("10、[go](https://github.com/go/x)").size(), "：Go 工具。");
  auto issue = parse_monthly_issue(129, text, kHosts);
  ASSERT_TRUE(issue) << issue.error().text;
  EXPECT_EQ(issue->number, 129u);
  // What remains shows the clean-up: the suffix 项目 is removed even when doubled, trailing slashes
  // and leading colons go, a summary ends with its first sentence, and a project before the first
  // heading gets the category 其它. The first spelling of a repeated repository is kept.
  std::vector<Project> expected = {
      {"First/one", "其它", "没有标题时属于其它。"},
      {"Owner/libfoo", "C", "一个很小的库。"},
      {"click/Target", "C", "通过统计链接"},
      {"spaced/out", "C", "前后的空白。"},
      {"go/x", "Go", "Go 工具。"},
      {"long/category", std::string(40, 'x'), "长分类。"},
  };
  EXPECT_EQ(issue->projects, expected);
}

TEST(MonthlyIssue, LongSummariesAreCutAt160Characters) {
  std::string summary;
  for (int i = 0; i < 170; ++i) summary += "字";
  auto issue = parse_monthly_issue(
      7, issue_file(7, "1、[a](https://github.com/a/b)：" + summary + "。\n"), kHosts);
  ASSERT_TRUE(issue);
  // The limit counts characters, not bytes. This character takes three bytes in UTF-8, so 160 of
  // them are 480 bytes; a cut at 160 bytes would split the 54th.
  EXPECT_EQ(issue->projects[0].summary, summary.substr(0, 160 * 3));
}

// The header must come first, apart from white space, and carry exactly the requested number: 1290
// does not pass for 129. The closing statement must be a second-level heading, and project lines
// placed after it do not count.
TEST(MonthlyIssue, WholeFileFailures) {
  const std::string good = "1、[a](https://github.com/a/b)：中文简介。\n";
  struct Case {
    std::string text;
    // Null when the text must parse.
    const char* failure;
  } cases[] = {
      {issue_file(130, good), kNumberMismatch},
      {"# 《HelloGitHub》第 1290 期\n" + good + "\n## 声明\n", kNumberMismatch},
      {"intro\n" + issue_file(129, good), kNumberMismatch},
      {"# 《HelloGitHub》第 129 期\n" + good + "## 声明\n", nullptr},
      {"# 《HelloGitHub》第 129 期\n" + good + "### 声明\n", kIssueIncomplete},
      {"# 《HelloGitHub》第 129 期\n" + good, kIssueIncomplete},
      {"# 《HelloGitHub》第 129 期\n## 声明\n" + good, kProjectsIncomplete},
      {issue_file(129, "1、[a](https://github.com/a/b)：Latin only.\n"), kProjectsIncomplete},
      {issue_file(129, "no project lines at all"), kProjectsIncomplete},
      {issue_file(129, good + "## 赞助\n"), nullptr},
      {"\r\n \xe3\x80\x80" + issue_file(129, good), nullptr},  // ideographic space before the header
  };
  for (const auto& c : cases) {
    auto issue = parse_monthly_issue(129, c.text, kHosts);
    if (c.failure) {
      ASSERT_FALSE(issue) << c.text;
      EXPECT_EQ(issue.error().text, c.failure) << c.text;
    } else {
      ASSERT_TRUE(issue) << c.text << issue.error().text;
      EXPECT_EQ(issue->projects.size(), 1u);
    }
  }
}

TEST(MonthlyIssue, ValidationRules) {
  auto issue_of = [](std::vector<Project> projects) { return Issue{1, std::move(projects)}; };
  Project ok{"a/b", "C", "简介。"};
  std::vector<Project> many(201);
  // Distinct repository names keep the duplicate rule out of the way, so the count alone decides
  // between 200 and 201.
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = {"o/r" + std::to_string(i), "C", "中"};
  // A summary needs a character from U+3400 to U+9FFF, and both ends are tested with their outer
  // neighbours. Chinese punctuation does not qualify: 。 is U+3002, below the range, and ， is
  // U+FF0C, above it.
  struct Case {
    Issue issue;
    bool valid;
    const char* why;
  } cases[] = {
      {issue_of({ok}), true, "one project"},
      {issue_of({}), false, "no project"},
      {issue_of({many.begin(), many.begin() + 200}), true, "200 projects"},
      {issue_of(many), false, "201 projects"},
      {issue_of({ok, {"A/B", "C", "中"}}), false, "duplicate in other letter case"},
      {issue_of({{"a/b/c", "C", "中"}}), false, "not a repository"},
      {issue_of({{".a/b", "C", "中"}}), false, "leading dot"},
      {issue_of({{"a/b", " \t\xe3\x80\x80", "中"}}), false, "blank category"},
      {issue_of({{"a/b", "", "中"}}), false, "empty category"},
      {issue_of({{"a/b", "C", "Latin."}}), false, "no ideograph"},
      {issue_of({{"a/b", "C", "\xe3\x90\x80"}}), true, "U+3400"},
      {issue_of({{"a/b", "C", "\xe9\xbf\xbf"}}), true, "U+9FFF"},
      {issue_of({{"a/b", "C", "\xe3\x8f\xbf"}}), false, "U+33FF"},
      {issue_of({{"a/b", "C", "\xea\x80\x80"}}), false, "U+A000"},
      {issue_of({{"a/b", "C", "。，、"}}), false, "punctuation only"},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_issue(c.issue), c.valid) << c.why;
}

// Reading checks shape, not meaning: an issue with no projects reads here although validate_issue
// refuses it. Members may come in any order and unknown ones are ignored, but a repeated, missing
// or wrongly typed known member fails the text. A number must be an integer that fits 32 bits, so
// 4294967295 reads while 4294967296 and 1.0 do not.
TEST(MonthlyRecord, StrictReading) {
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {R"({"checked":5,"issues":[{"number":3,"projects":[{"repo":"a/b","category":"C","summary":"中"}]}]})", true},
      {R"({"issues":[{"projects":[],"number":4294967295,"x":1}],"checked":-5,"y":null})", true},
      {R"({"issues":[]})", false},
      {R"({"checked":0,"issues":[{"number":4294967296,"projects":[]}]})", false},
      {R"({"checked":0,"issues":[{"number":-1,"projects":[]}]})", false},
      {R"({"checked":0,"issues":[{"number":1.0,"projects":[]}]})", false},
      {R"({"checked":0,"issues":[{"number":1,"projects":[{"repo":"a/b","category":"C"}]}]})", false},
      {R"({"checked":0,"issues":[{"number":1,"projects":[{"repo":"a/b","repo":"a/b","category":"C","summary":""}]}]})", false},
      {R"({"checked":0,"checked":0,"issues":[]})", false},
      {R"({"checked":0,"issues":{}})", false},
      {R"({"checked":"0","issues":[]})", false},
      {zarnix::testing::with_deep_member(R"({"checked":5,"issues":[{"number":3,"projects":[]}]})"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_monthly_text(c.text).has_value(), c.reads) << c.text;

  Monthly record{17, {{3, {{"a/b", "C", "中文。"}}}}};
  // The exact text matters because the refresh tests compare the cached row with this output byte
  // for byte.
  EXPECT_EQ(to_json(record).dump(),
            R"({"checked":17,"issues":[{"number":3,"projects":[{"repo":"a/b","category":"C","summary":"中文。"}]}]})");
  EXPECT_EQ(read_monthly_text(to_json(record).dump()), record);
}

TEST(MonthlyBuiltin, TwentyValidIssuesWithTheirCounts) {
  // Newest first, so the first count belongs to issue 124 and the last to 105.
  const std::vector<std::size_t> counts = {40, 38, 39, 40, 39, 41, 41, 39, 40, 41,
                                           39, 40, 42, 41, 41, 43, 38, 43, 42, 40};
  const auto& issues = builtin_issues();
  // Stopping here keeps the loop from reading past the end of counts.
  ASSERT_EQ(issues.size(), 20u);
  std::size_t total = 0;
  for (std::size_t i = 0; i < issues.size(); ++i) {
    EXPECT_EQ(issues[i].number, 124 - i);
    EXPECT_EQ(issues[i].projects.size(), counts[i]) << issues[i].number;
    EXPECT_TRUE(validate_issue(issues[i])) << issues[i].number;
    total += issues[i].projects.size();
  }
  EXPECT_EQ(total, 807u);
  // Comparing addresses shows that a second call returns the same object, so callers may hold a
  // reference to it.
  EXPECT_EQ(&builtin_issues(), &issues) << "read once and shared";
  EXPECT_TRUE(validate_monthly(Monthly{0, issues}));
}

}  // namespace
}  // namespace zarnix::monthly
