#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "app/command_table.h"
#include "support/app_fixture.h"

namespace zarnix {
namespace {

class DispatchTest : public testing::AppFixture {};

// Which commands the page can reach, and which of them run on the caller's
// (main) thread.
TEST_F(DispatchTest, TheTwentyOneCommandsAndWhereTheyRun) {
  const std::vector<std::pair<std::string, Mode>> expected{
      {"startup", Mode::Sync},          {"favorite", Mode::Sync},
      {"github", Mode::Sync},           {"search_github", Mode::Sync},
      {"open_monthly", Mode::Sync},     {"download", Mode::Sync},
      {"remove_transfer", Mode::Sync},  {"cancel", Mode::Sync},
      {"reveal", Mode::Sync},           {"sync_catalog", Mode::Async},
      {"refresh_charts", Mode::Async},  {"refresh_monthly", Mode::Async},
      {"monthly_icons", Mode::Async},   {"release", Mode::Async},
      {"installed", Mode::Async},       {"install", Mode::Async},
      {"readme", Mode::Async},          {"translate_readme", Mode::Async},
      {"check_update", Mode::Async},    {"download_update", Mode::Async},
      {"install_update", Mode::Async},
  };
  auto where = [](Mode mode) { return std::string(mode == Mode::Sync ? "sync" : "async"); };
  std::map<std::string, std::string> registered, wanted;
  for (const auto& entry : command_table()) {
    EXPECT_TRUE(registered.emplace(entry.name, where(entry.mode)).second) << "twice: " << entry.name;
  }
  for (const auto& [name, mode] : expected) wanted.emplace(name, where(mode));
  EXPECT_EQ(registered, wanted);

  // A synchronous command has answered on this thread before dispatch returns;
  // an asynchronous one answers later from a task. Each call fails on its
  // first argument, so no body runs; commands without a required argument
  // would run theirs and are left out.
  const std::set<std::string> no_required_argument{"startup",         "reveal",    "sync_catalog",
                                                   "refresh_monthly", "installed", "check_update"};
  for (const auto& [name, mode] : expected) {
    if (no_required_argument.contains(name)) continue;
    SCOPED_TRACE(name);
    struct Seen {
      std::mutex mutex;
      std::condition_variable cv;
      std::optional<std::thread::id> thread;
    };
    auto seen = std::make_shared<Seen>();
    CommandCall call{name, OrderedJson{{"not-an-argument", 1}}, [seen](Result<OrderedJson>) {
                       std::lock_guard lock(seen->mutex);
                       seen->thread = std::this_thread::get_id();
                       seen->cv.notify_all();
                     }};
    ASSERT_TRUE(dispatch_command(call, context()));
    std::unique_lock lock(seen->mutex);
    if (mode == Mode::Sync) {
      ASSERT_TRUE(seen->thread.has_value());
      EXPECT_EQ(*seen->thread, std::this_thread::get_id());
    } else {
      ASSERT_TRUE(seen->cv.wait_for(lock, std::chrono::seconds(30), [&] { return seen->thread.has_value(); }));
      EXPECT_NE(*seen->thread, std::this_thread::get_id());
    }
  }
}

// Before the state is registered only the command that takes none runs; every
// other one is refused before its body, which would reach into the state.
TEST_F(DispatchTest, WithoutTheStateOnlySearchGithubRuns) {
  const CommandContext no_state{nullptr, nullptr, AppServices{Settings{}, desktop_}};
  auto opened = call_in(no_state, "search_github", OrderedJson{{"query", "dark mode"}});
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_TRUE(opened->is_null());
  EXPECT_EQ(desktop_->opened(),
            std::vector<std::string>{"https://github.com/search?type=repositories&q=dark+mode"});

  const std::vector<std::string> reading_state{
      "startup",        "favorite",        "github",        "open_monthly",  "download",
      "remove_transfer", "cancel",          "reveal",        "sync_catalog",  "refresh_charts",
      "refresh_monthly", "monthly_icons",   "release",       "installed",     "install",
      "readme",          "translate_readme", "check_update", "download_update", "install_update",
  };
  for (const auto& name : reading_state) {
    auto answer = call_in(no_state, name, OrderedJson::object());
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error().text, "state not managed for field `app` on command `" + name + "`");
  }
  EXPECT_EQ(desktop_->opened().size(), 1u);

  auto bare = call_in(CommandContext{}, "search_github", OrderedJson{{"query", "dark mode"}});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().text, "desktop not managed for command `search_github`");
}

// Arguments are read in a fixed order; the first one missing ends the call
// and is the one named.
TEST_F(DispatchTest, FirstMissingArgumentIsNamedInReadingOrder) {
  struct Case {
    std::string command;
    std::vector<std::pair<std::string, OrderedJson>> arguments;  // in reading order, each valid
  };
  const std::vector<Case> cases{
      {"favorite", {{"repo", "Acme/alpha"}, {"saved", true}}},
      {"github", {{"repo", "Acme/alpha"}, {"releases", false}}},
      {"search_github", {{"query", "x"}}},
      {"open_monthly", {{"number", 1}}},
      {"download", {{"repo", "Acme/alpha"}, {"name", "a.exe"}}},
      {"remove_transfer", {{"id", 1}}},
      {"cancel", {{"id", 1}}},
      {"refresh_charts", {{"manual", true}}},
      {"monthly_icons", {{"repos", OrderedJson::array()}}},
      {"release", {{"repo", "Acme/alpha"}}},
      {"install", {{"repo", "Acme/alpha"}, {"upgrade", false}}},
      {"readme", {{"repo", "Acme/alpha"}}},
      {"translate_readme", {{"repo", "Acme/alpha"}, {"revision", "r"}, {"ranges", OrderedJson::array()}}},
      {"download_update", {{"sha256", "00"}}},
      {"install_update", {{"id", 1}}},
  };
  for (const auto& c : cases) {
    OrderedJson given = OrderedJson::object();
    for (const auto& [key, value] : c.arguments) {
      SCOPED_TRACE(c.command + " without " + key);
      auto answer = call(c.command, given);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().text, "invalid args `" + key + "` for command `" + c.command +
                                         "`: command " + c.command + " missing required key " + key);
      given[key] = value;
    }
  }
  // No call got as far as a body.
  auto snapshot = call("startup", OrderedJson::object());
  ASSERT_TRUE(snapshot) << snapshot.error().text;
  EXPECT_EQ((*snapshot)["saved"], OrderedJson::array());
  EXPECT_EQ((*snapshot)["history"], OrderedJson::array());
  EXPECT_TRUE(desktop_->opened().empty());
}

}  // namespace
}  // namespace zarnix
