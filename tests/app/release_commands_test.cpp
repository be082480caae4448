#include <gtest/gtest.h>

#include <future>

#include "app/app_state.h"
#include "app/commands.h"
#include "catalog/sync.h"
#include "support/fake_server.h"
#include "support/recording_desktop.h"
#include "support/store_fixture.h"

namespace zarnix {
namespace {

using test::FakeServer;
using test::Reply;

class ReleaseCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto state = build_app_state(dir_.db(), dir_.path() / "Downloads", nullptr,
                                 AppServices{server_.settings(), std::make_shared<testing::RecordingDesktop>()});
    ASSERT_TRUE(state) << state.error().text;
    state_ = *state;
    (*lock_state(state_->store))->catalog.apps = {Json::parse(R"({"fullName":"Acme/app"})")};
  }

  Result<Json> call(const std::string& name, const char* args) {
    std::promise<Result<Json>> answered;
    CommandCall c{name, Json::parse(args), [&](Result<Json> r) { answered.set_value(std::move(r)); }};
    EXPECT_TRUE(dispatch_command(c, CommandContext{state_, nullptr}));
    return answered.get_future().get();
  }

  testing::ScratchDir dir_;
  FakeServer server_;
  AppStatePtr state_;
};

TEST_F(ReleaseCommandsTest, ReleaseAnswersTheReleaseInformation) {
  server_.route("GET", "api.github.com", "/repos/Acme/app/releases/latest",
                Reply::ok(R"({"tag_name":"v2","assets":[["app.msi",10,null,)"
                          R"("https://github.com/Acme/app/releases/download/v2/app.msi"]]})"));
  server_.route("GET", "palmcat.app", "/api/v1/apps/Acme/app", Reply::ok(R"({"security":{"state":"safe"}})"));
  auto answer = call("release", R"({"repo":"Acme/app"})");
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->dump(),
            R"({"tag":"v2","notes":"","published":"","assets":[{"name":"app.msi","size":10,"digest":null,)"
            R"("mirror":null}],"held":false,"fallback":false,"status":"safe"})");

  auto missing = call("release", R"({})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text,
            "invalid args `repo` for command `release`: command release missing required key repo");
}

TEST_F(ReleaseCommandsTest, CatalogueSyncEmptiesTheReleaseCache) {
  (*lock_state(state_->release_cache))->entries["Acme/app"] = {std::chrono::steady_clock::now(), {}};
  ASSERT_TRUE(release::lookup_release_cache(state_->release_cache, "Acme/app"));

  testing::CatalogFixture fixture;
  Json remote = Json::parse(fixture.builtin);
  remote["generatedAt"] = "2099-01-01T00:00:00.000Z";
  server_.route("GET", "raw.githubusercontent.com", std::string(catalog::kCatalogPath),
                Reply::ok(remote.dump()));
  auto synced = call("sync_catalog", "{}");
  ASSERT_TRUE(synced) << synced.error().text;
  EXPECT_TRUE((*lock_state(state_->release_cache))->entries.empty());
  auto refused = release::lookup_release_cache(state_->release_cache, "Acme/app");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "请重新打开软件详情，确认最新版本后再试");
}

}  // namespace
}  // namespace zarnix
