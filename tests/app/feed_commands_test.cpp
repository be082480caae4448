/*
 * Sends the chart and monthly commands through dispatch_command, with a fake server standing in
 * for the network and a recording desktop that keeps the addresses it is asked to open. SetUp
 * builds a new state on a scratch directory for each test and seeds its catalogue with one app.
 * call() turns the callback's answer into a returned result, and the tests then compare that
 * result, the opened pages or the requests the server saw.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/app_state.h"
#include "app/commands.h"
#include "charts/charts.h"
#include "monthly/monthly.h"
#include "support/fake_server.h"
#include "support/must.h"
#include "support/recording_desktop.h"
#include "support/store_fixture.h"

namespace zarnix {
namespace {

using test::FakeServer;
using test::Reply;
using zarnix::testing::RecordingDesktop;
using zarnix::testing::ScratchDir;

class FeedCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::make_shared<RecordingDesktop>();
    auto state = build_app_state(dir_.db(), dir_.path() / "Downloads", nullptr,
                                 AppServices{server_.settings(), desktop_});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a null
    // state_.
    ASSERT_TRUE(state) << state.error().text;
    state_ = *state;
    must(lock_state(state_->store))->catalog.apps = {
        nlohmann::json::parse(R"({"fullName":"Acme/Alpha","stars":3})")};
  }

  // Answers synchronous commands at once and waits for asynchronous ones.
  Result<OrderedJson> call(const std::string& name, const char* args) {
    // The callback has to run exactly once: a second set_value would throw, and without a first
    // one get() would wait for good. So name must be a registered command.
    std::promise<Result<OrderedJson>> answer;
    auto future = answer.get_future();
    CommandCall c{name, OrderedJson::parse(args),
                  [&answer](Result<OrderedJson> r) { answer.set_value(std::move(r)); }};
    EXPECT_TRUE(dispatch_command(c, CommandContext{state_, nullptr}));
    return future.get();
  }

  // Members are destroyed bottom up, so the fixture gives up its state before the server and
  // directory that state was built on.
  ScratchDir dir_;
  FakeServer server_;
  std::shared_ptr<RecordingDesktop> desktop_;
  AppStatePtr state_;
};

TEST_F(FeedCommandsTest, RefreshChartsAnswersTheRecord) {
  server_.route("GET", "api.github.com", "/search/repositories",
                Reply::ok(R"({"items":[{"full_name":"Acme/Alpha","stargazers_count":42,)"
                          R"("pushed_at":"2026-12-01T00:00:00Z"}]})"));
  auto answer = call("refresh_charts", R"({"manual":true})");
  ASSERT_TRUE(answer) << answer.error().text;
  // The key is the lower-cased repository name, and 42 comes from the server's reply, not from the
  // 3 stars seeded in SetUp.
  EXPECT_EQ((*answer)["entries"]["acme/alpha"]["stars"], 42);
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"entries", "checked", "next", "warning"}));

  auto missing = call("refresh_charts", "{}");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find("`manual`"), std::string::npos);
}

TEST_F(FeedCommandsTest, RefreshMonthlyFailsWithTheFetchText) {
  server_.route("GET", "raw.githubusercontent.com", "/Pelkrinovash/HelloGitHub/master/README.md",
                Reply::status_only(503));
  auto answer = call("refresh_monthly", "{}");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "服务暂不可用（HTTP 503）");
}

TEST_F(FeedCommandsTest, OpenMonthlyReadsNumberAndOptionalRepo) {
  const auto& newest = monthly::builtin_issues().front();
  std::string repo = newest.projects.front().repo;
  std::string number = std::to_string(newest.number);
  EXPECT_TRUE(call("open_monthly", ("{\"number\":" + number + "}").c_str()));
  EXPECT_TRUE(call("open_monthly", ("{\"number\":" + number + ",\"repo\":null}").c_str()));
  auto opened = call("open_monthly", ("{\"number\":" + number + ",\"repo\":\"" + repo + "\"}").c_str());
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_TRUE(opened->is_null());
  std::string issue_page = "https://github.com/Pelkrinovash/HelloGitHub/blob/master/content/HelloGitHub" +
                           number + ".md";
  // The two calls without a repository, absent then null, open the issue's page; the third opens
  // the repository's own page.
  EXPECT_EQ(desktop_->opened(),
            (std::vector<std::string>{issue_page, issue_page, "https://github.com/" + repo}));

  for (const char* args : {R"({"number":-1})", R"({"number":4294967296})", R"({"number":"128"})",
                           R"({"number":128,"repo":5})"}) {
    auto refused = call("open_monthly", args);
    ASSERT_FALSE(refused) << args;
    EXPECT_NE(refused.error().text.find("for command `open_monthly`"), std::string::npos) << args;
  }
  // 4294967295 fits a u32, so the argument is read and the refusal comes from there being no such
  // issue; 4294967296 above already fails as an argument.
  auto unknown = call("open_monthly", R"({"number":4294967295})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text, "请重新选择月刊期号");
}

TEST_F(FeedCommandsTest, MonthlyIconsReadsAListOfTexts) {
  auto empty = call("monthly_icons", R"({"repos":[]})");
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_EQ(*empty, OrderedJson::object());
  for (const char* args : {"{}", R"({"repos":"a/b"})", R"({"repos":[1]})"}) {
    auto refused = call("monthly_icons", args);
    ASSERT_FALSE(refused) << args;
    EXPECT_NE(refused.error().text.find("for command `monthly_icons`"), std::string::npos) << args;
  }
  // Being in the catalogue is not enough: SetUp put Acme/Alpha there, yet no monthly issue lists
  // it.
  auto unknown = call("monthly_icons", R"({"repos":["Acme/Alpha"]})");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text, "月刊未收录该仓库");
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace zarnix
