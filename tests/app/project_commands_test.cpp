/*
 * Fetches a README, translates part of it and fetches it again, with a fake server in place of
 * both remote hosts, then checks how the two commands refuse bad arguments. The calls depend on
 * one another: readme answers a revision, translate_readme must be given it with the ranges to
 * translate, and a later readme carries the finished translations.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/app_state.h"
#include "app/commands.h"
#include "support/fake_server.h"
#include "support/recording_desktop.h"
#include "support/store_fixture.h"

namespace zarnix {
namespace {

using test::FakeServer;
using test::Reply;

class ProjectCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto state = build_app_state(dir_.db(), dir_.path() / "Downloads", nullptr,
                                 AppServices{server_.settings(),
                                             std::make_shared<testing::RecordingDesktop>()});
    ASSERT_TRUE(state) << state.error().text;
    state_ = *state;
    // The lock is held by a local and goes when SetUp returns, before a test dispatches a command
    // that needs the store.
    auto store = lock_state(state_->store);
    ASSERT_TRUE(store);
    (*store)->catalog.apps = {nlohmann::json::parse(R"({"fullName":"Acme/alpha"})")};
  }

  // Runs an asynchronous command and waits for its answer.
  Result<OrderedJson> call(const std::string& name, const std::string& args) {
    // Shared with the callback, since get() may wake this thread while set_value is still
    // finishing on the other one; the callback's share keeps the promise alive until then.
    auto answer = std::make_shared<std::promise<Result<OrderedJson>>>();
    auto future = answer->get_future();
    CommandCall c{name, OrderedJson::parse(args), [answer](Result<OrderedJson> r) { answer->set_value(std::move(r)); }};
    EXPECT_TRUE(dispatch_command(c, CommandContext{state_, nullptr}));
    return future.get();
  }

  testing::ScratchDir dir_;
  FakeServer server_;
  AppStatePtr state_;
};

TEST_F(ProjectCommandsTest, ReadmeThenTranslateThenReadmeAgain) {
  server_.route("GET", "raw.githubusercontent.com", "/Acme/alpha/HEAD/README.md",
                Reply::ok("# Hi\n", "text/plain"));
  // The reply's content is itself JSON text; its entry "1" comes back from the command as the
  // translation of range 0:4.
  server_.route("POST", "translate.zarnix.app", "/v1/chat/completions",
                Reply::ok(R"({"choices":[{"finish_reason":"stop","message":{"content":"{\"1\":\"# 嗨\"}"}}]})"));

  auto readme = call("readme", R"({"repo":"Acme/alpha"})");
  ASSERT_TRUE(readme) << readme.error().text;
  const std::string revision = "17d079f394e83a104fcf98c15b122b3f3eba38c1fe48a51d4b31b13dc1025d14";
  EXPECT_EQ(readme->dump(), R"({"text":"# Hi\n","path":"README.md","stale":false,"truncated":false,)"
                            R"("revision":")" + revision + R"(","translations":{}})");

  // Taken as start and end offsets, [0,4] spans the four characters of "# Hi" and stops before the
  // newline at offset 4.
  auto translated = call("translate_readme", R"({"repo":"Acme/alpha","revision":")" + revision +
                                                 R"(","ranges":[[0,4]]})");
  ASSERT_TRUE(translated) << translated.error().text;
  EXPECT_EQ(translated->dump(), R"({"0:4":"# 嗨"})");

  auto again = call("readme", R"({"repo":"Acme/alpha"})");
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ((*again)["translations"].dump(), R"({"0:4":"# 嗨"})");
  // One fetch for two readme calls: the second was answered from what the first had stored.
  EXPECT_EQ(server_.count("GET", "raw.githubusercontent.com", "/Acme/alpha/HEAD/README.md"), 1u);
}

TEST_F(ProjectCommandsTest, ArgumentsAreReadStrictly) {
  struct Case {
    const char* name;
    const char* args;
    const char* text;
  } cases[] = {
      {"readme", R"({})",
       "invalid args `repo` for command `readme`: command readme missing required key repo"},
      {"translate_readme", R"({"repo":"Acme/alpha","revision":"r"})",
       "invalid args `ranges` for command `translate_readme`: command translate_readme missing "
       "required key ranges"},
      {"translate_readme", R"({"repo":"Acme/alpha","revision":"r","ranges":[[0,4,5]]})",
       "invalid args `ranges` for command `translate_readme`: invalid length 3, expected a tuple "
       "of size 2"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.name, c.args);
    ASSERT_FALSE(answer) << c.args;
    EXPECT_EQ(answer.error().text, c.text);
  }
  // Refused arguments end the call before anything goes over the network.
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace zarnix
