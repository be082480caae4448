/*
 * Runs the commands that answer from the store or open a web page, and checks their answers, their
 * error texts and the URLs the recording desktop has collected. The fixture's call() is hidden by
 * one that takes the arguments as JSON text and expects the answer before dispatch returns, so
 * nothing here waits. Setup leaves a single catalogue entry, Acme/alpha, for the tests to share.
 * The last test stands apart and builds an application state directly.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/app_fixture.h"
#include "support/must.h"

namespace zarnix {
namespace {

using testing::RecordingDesktop;

class StoreCommandsTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // One catalogue entry, whatever the built-in copy holds.
    set_catalog({SortedJson::parse(R"({"fullName":"Acme/alpha"})")});
  }

  // These commands are synchronous: the answer is there before dispatch returns.
  Result<OrderedJson> call(const std::string& name, const char* args) {
    // Stays empty until the callback runs, which tells a missing answer from a failed one.
    std::optional<Result<OrderedJson>> answer;
    CommandCall c{name, OrderedJson::parse(args), [&](Result<OrderedJson> r) { answer = std::move(r); }};
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that has one to return.
    EXPECT_TRUE(dispatch_command(c, context()));
    EXPECT_TRUE(answer) << "a synchronous command answers before dispatch returns";
    return answer ? std::move(*answer) : fail("no answer");
  }
};

TEST_F(StoreCommandsTest, GithubOpensCatalogueAndPublisherPages) {
  // The rows show that names match by exact case: acme/alpha is refused although Acme/alpha is
  // listed. The publisher's own repository opens without being in the catalogue, but again only in
  // its exact spelling.
  struct Case {
    const char* args;
    const char* failure;  // nullptr: opened
  } cases[] = {
      {R"({"repo":"Acme/alpha","releases":false})", nullptr},
      {R"({"repo":"Acme/alpha","releases":true})", nullptr},
      {R"({"repo":"Kiln-Orchard/palmcat","releases":true})", nullptr},
      {R"({"repo":"kiln-orchard/Palmcat","releases":false})", "目录中没有该项目"},
      {R"({"repo":"acme/alpha","releases":false})", "目录中没有该项目"},
      {R"({"repo":"Acme/alpha"})",
       "invalid args `releases` for command `github`: command github missing required key "
       "releases"},
  };
  for (const auto& c : cases) {
    auto answer = call("github", c.args);
    if (c.failure) {
      ASSERT_FALSE(answer) << c.args;
      EXPECT_EQ(answer.error().text, c.failure);
    } else {
      ASSERT_TRUE(answer) << c.args << ": " << answer.error().text;
      EXPECT_TRUE(answer->is_null());
    }
  }
  // Only the three accepted rows leave a URL, in call order. A refused call that opened a page
  // would add an element here.
  EXPECT_EQ(desktop_->opened(),
            (std::vector<std::string>{"https://github.com/Acme/alpha",
                                      "https://github.com/Acme/alpha/releases",
                                      "https://github.com/Kiln-Orchard/palmcat/releases"}));
}

TEST_F(StoreCommandsTest, GithubUsesTheConfiguredWebHost) {
  state_->settings.hosts.github_web = "github.test:8443";
  ASSERT_TRUE(call("github", R"({"repo":"Acme/alpha","releases":false})"));
  EXPECT_EQ(desktop_->opened(), std::vector<std::string>{"https://github.test:8443/Acme/alpha"});
}

TEST_F(StoreCommandsTest, SearchGithub) {
  ASSERT_TRUE(call("search_github", R"({"query":"  note taking app "})"));
  auto empty = call("search_github", R"({"query":" \u3000 "})");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text, "请输入 1 到 180 个字符");
  EXPECT_FALSE(call("search_github", R"({"query":5})"));
  // Outer blanks are gone and inner ones became plus signs. The single URL also shows that the two
  // refused searches opened nothing.
  EXPECT_EQ(desktop_->opened(),
            std::vector<std::string>{
                "https://github.com/search?type=repositories&q=note+taking+app"});
}

TEST_F(StoreCommandsTest, RemoveTransfer) {
  std::int64_t id = 0;
  {
    auto store = lock_state(state_->store);
    ASSERT_TRUE(store);
    auto t = store::enqueue_transfer(**store, "Acme/alpha", "a.exe", 1);
    ASSERT_TRUE(t);
    id = t->id;
  }
  // A transfer that was just queued has not ended, so its removal is refused. The same text covers
  // an unknown id.
  auto active = call("remove_transfer", ("{\"id\":" + std::to_string(id) + "}").c_str());
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().text, "记录不存在或下载尚未结束");
  {
    auto store = must(lock_state(state_->store));
    store::Transfer t = must(store::list_transfers(*store))[0];
    // Ends the transfer directly in the store, without a download. The same id can be removed
    // afterwards.
    t.status = store::TransferStatus::cancelled;
    ASSERT_TRUE(store::update_transfer(*store, t, std::nullopt));
  }
  auto fractional = call("remove_transfer", R"({"id":1.5})");
  ASSERT_FALSE(fractional);
  EXPECT_NE(fractional.error().text.find("invalid args `id` for command `remove_transfer`"),
            std::string::npos);
  auto removed = call("remove_transfer", ("{\"id\":" + std::to_string(id) + "}").c_str());
  ASSERT_TRUE(removed) << removed.error().text;
  EXPECT_TRUE(removed->is_null());
}

TEST_F(StoreCommandsTest, BodyThrowingWhileHoldingTheStorePoisonsIt) {
  try {
    auto store = lock_state(state_->store);
    ASSERT_TRUE(store);
    // The exception unwinds through `store` while the lock is held. From then on the commands that
    // need the store must answer with an error instead of working on data left half changed.
    throw std::runtime_error("body failed");
  } catch (const std::runtime_error&) {
  }
  for (const char* name : {"remove_transfer", "github"}) {
    // One argument object serves both commands, so members a command does not know must not lead
    // to an argument error.
    auto answer = call(name, R"({"id":1,"repo":"Acme/alpha","releases":false})");
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error().text, "数据暂时不可用") << name;
  }
  // The publisher's page needs no store.
  EXPECT_TRUE(call("github", R"({"repo":"Kiln-Orchard/palmcat","releases":false})"));
}

TEST(BuildAppStateTest, UnopenableDatabaseFailsWithSqliteText) {
  // SQLite creates a missing file but not missing directories, so opening this path fails and its
  // own text is expected back.
  auto state = build_app_state("/nonexistent-zarnix-dir/sub/library.db", "/tmp", nullptr,
                               AppServices{Settings{}, std::make_shared<RecordingDesktop>()});
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().text, "unable to open database file");
}

}  // namespace
}  // namespace zarnix
