/*
 * Checks how new monthly issues are fetched, merged with the held ones, cached in the database and
 * opened as links. Plain tests cover validation and merging; MonthlyStore adds a real database in
 * a scratch directory, and MonthlyRefresh adds a fake server and a fixed clock. A refresh reads
 * the README first, then issue files from the newest down, and saves after everything has parsed
 * and merged. The helpers at the top write the same issues as objects and as Markdown, so a
 * fetched result can be compared with the issue that was served.
 */
#include "monthly/refresh.h"

#include <gtest/gtest.h>

#include "net/api.h"
#include "support/fake_server.h"
#include "support/must.h"
#include "support/recording_desktop.h"
#include "support/store_fixture.h"

namespace zarnix::monthly {
namespace {

using test::FakeServer;
using test::Reply;
using zarnix::testing::CatalogFixture;
using zarnix::testing::RecordingDesktop;
using zarnix::testing::ScratchDir;

constexpr const char* kRaw = "raw.githubusercontent.com";
constexpr const char* kReadmePath = "/Pelkrinovash/HelloGitHub/master/README.md";

std::string issue_path(std::uint32_t n) {
  return "/Pelkrinovash/HelloGitHub/master/content/HelloGitHub" + std::to_string(n) + ".md";
}

// The repository names carry the issue number, so projects of different issues cannot be confused.
// The summaries contain Chinese characters and end after one sentence, so the parser returns them
// unchanged.
Issue new_issue(std::uint32_t number, std::size_t projects) {
  Issue issue{number, {}};
  for (std::size_t i = 0; i < projects; ++i)
    issue.projects.push_back({"New" + std::to_string(number) + "/p" + std::to_string(i), "Python",
                              "第 " + std::to_string(i) + " 个新项目。"});
  return issue;
}

// The issue as HelloGitHub writes it: every other link through the click counter.
std::string issue_markdown(const Issue& issue) {
  std::string text = "# 《HelloGitHub》第 " + std::to_string(issue.number) + " 期\n\n";
  std::string category;
  for (std::size_t i = 0; i < issue.projects.size(); ++i) {
    const Project& p = issue.projects[i];
    // The assignment inside the expression also remembers the category, so a heading is written
    // when the category changes and not before each project.
    if (p.category != category) text += "\n### " + (category = p.category) + " 项目\n\n";
    std::string link = "https://github.com/" + p.repo;
    if (i % 2) link = "https://hellogithub.com/periodical/statistics/click?target=" + link;
    text += std::to_string(i + 1) + "、[" + p.repo + "](" + link + ")：" + p.summary + "\n";
  }
  // The closing statement is required; without it the parser would call the issue incomplete.
  return text + "\n## 赞助\n\n## 声明\n\n协议。\n";
}

// Links run from to down to from, both included. from must be at least 1, because the unsigned
// counter would wrap past 0 and the loop would not end.
std::string readme_linking(std::uint32_t from, std::uint32_t to) {
  std::string text = "# HelloGitHub\n\n| 期 |\n";
  for (std::uint32_t n = to; n >= from; --n)
    text += "| [第 " + std::to_string(n) + " 期](/content/HelloGitHub" + std::to_string(n) + ".md) |\n";
  return text;
}

// This is also what load_monthly returns when the cache gives nothing usable, including the check
// time of 0.
Monthly builtin() { return Monthly{0, builtin_issues()}; }

// front must be ordered newest first and end at 125 to join the built-in issues, which start at
// 124. The tests also pass fronts that break this, to have them refused.
Monthly with_front(std::vector<Issue> front, std::int64_t checked = 99) {
  Monthly m{checked, std::move(front)};
  m.issues.insert(m.issues.end(), builtin_issues().begin(), builtin_issues().end());
  return m;
}

// A valid record runs without gaps from its newest issue down to 105. A built-in issue may have
// gained projects but not lost one.
TEST(MonthlyValidate, OldestIssuesMustBeTheBuiltInOnes) {
  auto fewer_in_124 = builtin();
  fewer_in_124.issues[0].projects.pop_back();
  auto without_105 = builtin();
  without_105.issues.pop_back();
  auto gap = with_front({new_issue(126, 3)});
  auto invalid_new = with_front({new_issue(125, 3)});
  invalid_new.issues[0].projects[0].summary = "Latin";
  // Adding 125 and dropping 105 keeps the total at 20, so a check of the count alone would let
  // this through.
  auto shifted = with_front({new_issue(125, 3)});
  shifted.issues.pop_back();
  auto more_in_105 = builtin();
  more_in_105.issues.back().projects.push_back({"extra/one", "C", "多一个。"});

  struct Case {
    Monthly monthly;
    bool valid;
    const char* why;
  } cases[] = {
      {builtin(), true, "built-in"},
      {with_front({new_issue(126, 1), new_issue(125, 200)}), true, "two newer issues"},
      {more_in_105, true, "more projects than built in"},
      {fewer_in_124, false, "fewer projects in 124"},
      {without_105, false, "19 issues"},
      {shifted, false, "oldest is 106"},
      {gap, false, "125 missing"},
      {invalid_new, false, "an invalid issue"},
      {Monthly{}, false, "nothing"},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_monthly(c.monthly), c.valid) << c.why;
}

// Fresh issues with new numbers go in front, and one with the newest held number replaces that
// issue. 20 held issues plus 126 and 125 give 22, with the former first issue now at index 2.
TEST(MonthlyMerge, FreshIssuesGoInFront) {
  const auto& held = builtin_issues();
  auto merged = merge_monthly(held, {new_issue(126, 2), new_issue(125, 2)}, 1234).value();
  EXPECT_EQ(merged.checked, 1234);
  ASSERT_EQ(merged.issues.size(), 22u);
  EXPECT_EQ(merged.issues[0].number, 126u);
  EXPECT_EQ(merged.issues[2], held[0]);

  Issue longer = held[0];
  longer.projects.push_back({"more/one", "C", "新增。"});
  auto replaced = merge_monthly(held, {longer}, 5).value();
  ASSERT_EQ(replaced.issues.size(), 20u);
  EXPECT_EQ(replaced.issues[0], longer);

  // An equal number of projects is enough for a replacement, so a corrected text gets through.
  Issue same = held[0];
  same.projects[0].summary = "改写的简介。";
  EXPECT_EQ(merge_monthly(held, {same}, 5).value().issues[0], same);

  Issue shorter = held[0];
  shorter.projects.pop_back();
  // A fresh newest issue that lost a project has its own error. A gap, such as 127 directly on
  // 124, or an empty issue is found when the merged result is judged.
  struct Case {
    std::vector<Issue> fresh;
    const char* failure;
  } failures[] = {
      {{}, kNoFreshIssue},
      {{shorter}, kNewestShrank},
      {{new_issue(127, 2)}, kMergedIncomplete},
      {{new_issue(125, 0)}, kMergedIncomplete},
  };
  for (const auto& c : failures) {
    auto result = merge_monthly(held, c.fresh, 5);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.failure);
  }
}

class MonthlyStore : public ::testing::Test {
 protected:
  // Opening the store goes through open_store, so the tables exist before a test touches the
  // cache. A failed ASSERT here makes the test framework skip the test body.
  void SetUp() override {
    auto db = store::Database::open(dir_.db()).value();
    auto opened = store::open_store(std::move(db), fixture_.sources());
    ASSERT_TRUE(opened) << opened.error().text;
    *must(lock_state(store_)) = std::move(*opened);
  }
  store::Database& db() { return must(lock_state(store_))->connection; }
  // Writes the text straight into the row that save_monthly uses, which lets tests store payloads
  // that the normal path would not produce.
  void put_row(const std::string& text) {
    ASSERT_TRUE(db().execute("INSERT OR REPLACE INTO cache(id,payload) VALUES(3,?1)",
                             {std::string_view(text)}));
  }
  // Empty when the row does not exist, because the callback is then not called. That differs from
  // a row holding empty text.
  std::optional<std::string> row() {
    std::optional<std::string> text;
    EXPECT_TRUE(db().query("SELECT payload FROM cache WHERE id=3", {},
                           [&](const store::Row& r) -> Result<void> {
                             text = r.text(0).value();
                             return {};
                           }));
    return text;
  }

  // Members are destroyed in reverse order, so store_ and its connection go before the dir_ that
  // the database was opened in.
  ScratchDir dir_;
  CatalogFixture fixture_;
  Shared<store::Store> store_;
};

// A bad row is not an error for the caller: malformed JSON, a missing member and a record that
// reads but fails validation all lead to the built-in issues.
TEST_F(MonthlyStore, LoadFallsBackToTheBuiltInIssues) {
  EXPECT_EQ(*load_monthly(db()), builtin()) << "nothing cached";

  auto good = with_front({new_issue(125, 4)}, 777);
  ASSERT_TRUE(save_monthly(db(), good));
  EXPECT_EQ(*load_monthly(db()), good);
  EXPECT_EQ(row(), to_json(good).dump());

  auto not_105 = good;
  not_105.issues.pop_back();
  auto short_124 = good;
  // Index 1 is issue 124, behind the added 125. One project fewer than built in makes the record
  // invalid.
  short_124.issues[1].projects.pop_back();
  for (const auto& bad : {to_json(not_105).dump(), to_json(short_124).dump(), std::string("{"),
                          std::string(R"({"checked":1})")}) {
    put_row(bad);
    EXPECT_EQ(*load_monthly(db()), builtin()) << bad.substr(0, 60);
  }
}

// Comparing the results without the star compares the pointers, so equality means the same object
// and not just equal content. The starred comparisons check the content.
TEST_F(MonthlyStore, LoadSharesOneReadUntilTheRowChanges) {
  auto first = with_front({new_issue(125, 4)}, 777);
  ASSERT_TRUE(save_monthly(db(), first));
  auto read = load_monthly(db());
  EXPECT_EQ(*read, first);
  EXPECT_EQ(load_monthly(db()), read) << "the same record, not read again";

  // Any writer of the row is seen: a save and a statement of its own.
  auto second = with_front({new_issue(126, 3), new_issue(125, 4)}, 888);
  ASSERT_TRUE(save_monthly(db(), second));
  EXPECT_EQ(*load_monthly(db()), second);
  put_row(to_json(first).dump());
  EXPECT_EQ(*load_monthly(db()), first);
  put_row("{");
  EXPECT_EQ(*load_monthly(db()), builtin());
  // The fallback for an unreadable row is shared in the same way.
  EXPECT_EQ(load_monthly(db()), load_monthly(db()));
  ASSERT_TRUE(db().execute("DELETE FROM cache WHERE id=3", {}));
  EXPECT_EQ(*load_monthly(db()), builtin());

  // A second library with other issues in the same process.
  ScratchDir other_dir;
  auto other = store::Database::open(other_dir.db()).value();
  // This database was opened directly and not through open_store, so the schema has to be created
  // by hand.
  ASSERT_TRUE(other.execute_batch(store::kSchemaBatch));
  ASSERT_TRUE(save_monthly(db(), first));
  ASSERT_TRUE(save_monthly(other, second));
  // Alternating between the two databases would expose a shared record that was remembered without
  // regard to which one it came from.
  EXPECT_EQ(*load_monthly(db()), first);
  EXPECT_EQ(*load_monthly(other), second);
  EXPECT_EQ(*load_monthly(db()), first);
}

class MonthlyRefresh : public MonthlyStore {
 protected:
  // The clock is a fixed value, so the check time in the result can be compared exactly.
  MonthlySource source() { return {api_, settings_.hosts, [] { return std::int64_t{1'900'000'000}; }}; }
  Result<Monthly> refresh() { return refresh_monthly(store_, lock_, source()); }
  void serve_issue(const Issue& issue) {
    server_.route("GET", kRaw, issue_path(issue.number), Reply::ok(issue_markdown(issue), "text/plain"));
  }

  // Initialisers run in declaration order: the settings come from the server and the client from
  // the settings. Reordering these three members would use one before it exists.
  FakeServer server_;
  Settings settings_ = server_.settings();
  net::Client api_ = net::api_client(settings_).value();
  runtime::AsyncLock lock_;
};

TEST_F(MonthlyRefresh, NewIssuesArePutInFrontOfTheBuiltInOnes) {
  // The links reach down to 100, but the newest held issue is 124, so 125 to 127 are the issues to
  // fetch. 20 held plus 3 new give the 23 below.
  server_.route("GET", kRaw, kReadmePath, Reply::ok(readme_linking(100, 127), "text/plain"));
  for (std::uint32_t n : {125u, 126u, 127u}) serve_issue(new_issue(n, 30));
  auto monthly = refresh().value();
  ASSERT_EQ(monthly.issues.size(), 23u);
  EXPECT_EQ(monthly.issues[0], new_issue(127, 30));
  EXPECT_EQ(monthly.issues[3], builtin_issues()[0]);
  EXPECT_EQ(monthly.checked, 1'900'000'000);
  EXPECT_EQ(row(), to_json(monthly).dump());

  std::vector<std::string> paths;
  for (const auto& r : server_.requests()) paths.push_back(r.path);
  // Four requests in this order: the README, then the issue files from the newest down. Issues
  // already held are not asked for.
  EXPECT_EQ(paths, (std::vector<std::string>{kReadmePath, issue_path(127), issue_path(126),
                                             issue_path(125)}));
}

// What earlier builds carried under 125 to 128 in place of HelloGitHub's own.
Issue earlier_stand_in(std::uint32_t number, const char* first, const char* second) {
  return Issue{number, {{first, "C", "早先的替代条目。"}, {second, "C", "早先的替代条目。"}}};
}

TEST_F(MonthlyRefresh, ACacheHoldingEarlierStandInsGivesWayToHelloGitHubsOwnIssues) {
  auto earlier = with_front({earlier_stand_in(128, "libuv/libuv", "openssl/openssl"),
                             earlier_stand_in(127, "git/git", "FFmpeg/FFmpeg"),
                             earlier_stand_in(126, "redis/redis", "curl/curl"),
                             earlier_stand_in(125, "jqlang/jq", "htop-dev/htop")});
  // The same numbers with other projects are HelloGitHub's and stay.
  auto real = with_front({new_issue(126, 3), earlier_stand_in(125, "jqlang/jq", "other/one")});
  EXPECT_TRUE(validate_monthly(real));
  for (std::size_t drop = 0; drop < 4; ++drop) {
    auto held = earlier;
    held.issues.erase(held.issues.begin(), held.issues.begin() + static_cast<std::ptrdiff_t>(drop));
    EXPECT_FALSE(validate_monthly(held)) << "newest " << held.issues[0].number;
  }

  ASSERT_TRUE(save_monthly(db(), earlier));
  EXPECT_EQ(*load_monthly(db()), builtin());
  // The README ends at 126, below the 128 in the cached row. The refresh works because the refused
  // row counts as the built-in issues, whose newest is 124.
  server_.route("GET", kRaw, kReadmePath, Reply::ok(readme_linking(100, 126), "text/plain"));
  for (std::uint32_t n : {125u, 126u}) serve_issue(new_issue(n, 30));
  auto monthly = refresh().value();
  ASSERT_EQ(monthly.issues.size(), 22u);
  EXPECT_EQ(monthly.issues[0], new_issue(126, 30));
  EXPECT_EQ(monthly.issues[1], new_issue(125, 30));
  EXPECT_EQ(monthly.issues[2], builtin_issues()[0]);
  EXPECT_EQ(row(), to_json(monthly).dump());
}

// When the README ends at the newest held issue, that issue is fetched again, since it may have
// changed after it was first read. Going from 30 to 31 projects replaces it and leaves the total
// at 21.
TEST_F(MonthlyRefresh, NothingNewerRefetchesTheNewestIssue) {
  ASSERT_TRUE(save_monthly(db(), with_front({new_issue(125, 30)})));
  server_.route("GET", kRaw, kReadmePath, Reply::ok(readme_linking(120, 125), "text/plain"));

  serve_issue(new_issue(125, 31));
  auto grown = refresh().value();
  EXPECT_EQ(grown.issues.size(), 21u);
  EXPECT_EQ(grown.issues[0], new_issue(125, 31));

  // Serving the number again replaces the earlier route. 29 projects are fewer than the 31 now
  // held, so the refresh fails and the row stays.
  serve_issue(new_issue(125, 29));
  auto shrunk = refresh();
  ASSERT_FALSE(shrunk);
  EXPECT_EQ(shrunk.error().text, kNewestShrank);
  EXPECT_EQ(*load_monthly(db()), grown) << "the cache keeps the longer copy";
}

TEST_F(MonthlyRefresh, AnyFailureLeavesTheCacheUntouched) {
  ASSERT_TRUE(save_monthly(db(), with_front({new_issue(125, 5)}, 42)));
  const auto before = row();
  auto broken = new_issue(127, 5);
  broken.projects[0].summary = "only Latin letters";  // every project needs a CJK summary

  // An empty readme_reply means that the readme text is served as a normal answer. Issue 125 is
  // held, so a README linking 127 alone lacks 126 and fails after one request. In the last two
  // cases 127 is missing or unreadable, and 126 is not asked for although it is served.
  struct Case {
    std::string readme;
    std::optional<Reply> readme_reply;
    std::vector<Issue> issues;
    std::string failure;
    std::size_t requests;
  } cases[] = {
      {"", Reply::status_only(404), {}, "未找到公开的正式版本", 1},
      {"", Reply::status_only(500), {}, "服务暂不可用（HTTP 500）", 1},
      {"", Reply::status_only(429), {}, "接口访问受限，请稍后重试", 1},
      {"", Reply::ok("\xff", "text/plain"), {}, "响应编码无效", 1},
      {readme_linking(127, 127), std::nullopt, {}, kListIncomplete, 1},
      {readme_linking(125, 127), std::nullopt, {new_issue(126, 5)}, "未找到公开的正式版本", 2},
      {readme_linking(125, 127), std::nullopt, {broken, new_issue(126, 5)}, kProjectsIncomplete, 2},
  };
  // Later routes win; the issue routes of one case never answer an earlier one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    // The server keeps its request log across cases, so the count is taken as a difference.
    std::size_t sent = server_.requests().size();
    server_.route("GET", kRaw, kReadmePath, c.readme_reply ? *c.readme_reply : Reply::ok(c.readme));
    for (const auto& issue : c.issues) serve_issue(issue);
    auto result = refresh();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.failure);
    EXPECT_EQ(server_.requests().size() - sent, c.requests) << "stops at the first failure";
    EXPECT_EQ(row(), before);
  }
}

// The number in the file's header decides, not the path it came from. Nothing was cached before,
// so the row must still be absent afterwards.
TEST_F(MonthlyRefresh, IssueHeaderForAnotherNumberFails) {
  server_.route("GET", kRaw, kReadmePath, Reply::ok(readme_linking(124, 125)));
  server_.route("GET", kRaw, issue_path(125), Reply::ok(issue_markdown(new_issue(126, 3))));
  auto result = refresh();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, kNumberMismatch);
  EXPECT_EQ(row(), std::nullopt);
}

// A link is built from held data: issues 105 to 125 here, and a project just under the issue that
// lists it. The name must match exactly, so another letter case or a trailing slash is refused.
// The issue is checked first, which is why 104 gives the unknown-issue error even with a project
// named.
TEST_F(MonthlyStore, LinksOpenOnlyHeldIssuesAndTheirProjects) {
  ASSERT_TRUE(save_monthly(db(), with_front({new_issue(125, 2)})));
  struct Case {
    std::uint32_t number;
    // Empty asks for the page of the issue itself.
    std::optional<std::string> repo;
    std::string result;  // the page, or the failure
    bool opens;
  } cases[] = {
      {125, std::nullopt, "https://github.com/Pelkrinovash/HelloGitHub/blob/master/content/HelloGitHub125.md", true},
      {105, std::nullopt, "https://github.com/Pelkrinovash/HelloGitHub/blob/master/content/HelloGitHub105.md", true},
      {125, "New125/p1", "https://github.com/New125/p1", true},
      {125, "new125/p1", kNotInIssue, false},
      {124, "New125/p1", kNotInIssue, false},
      {125, "New125/p1/", kNotInIssue, false},
      {126, std::nullopt, kUnknownIssue, false},
      {104, "New125/p1", kUnknownIssue, false},
  };
  RecordingDesktop desktop;
  std::vector<std::string> opened;
  for (const auto& c : cases) {
    // Both calls must agree: monthly_link computes the address or the error, and open_monthly has
    // to give the same error or open that address.
    auto link = monthly_link(*load_monthly(db()), c.number, c.repo, "github.com");
    auto done = open_monthly(store_, desktop, "github.com", c.number, c.repo);
    if (c.opens) {
      ASSERT_TRUE(link) << c.result;
      EXPECT_EQ(*link, c.result);
      EXPECT_TRUE(done);
      opened.push_back(c.result);
    } else {
      ASSERT_FALSE(link);
      EXPECT_EQ(link.error().text, c.result);
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().text, c.result);
    }
  }
  // The lists must be equal, so a refused link did not reach the desktop.
  EXPECT_EQ(desktop.opened(), opened);

  // The link is valid this time, so the error comes from the desktop's refusal to open it.
  desktop.refuse = true;
  auto refused = open_monthly(store_, desktop, "github.com", 125, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "无法打开 GitHub，请检查系统默认浏览器");
}

}  // namespace
}  // namespace zarnix::monthly
