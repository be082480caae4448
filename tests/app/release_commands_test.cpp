/*
 * Takes release information, the catalogue sync and downloads from command to result, against a
 * fake server and recording doubles for the handle and the desktop. The tests centre on the
 * release cache held in the state: a download needs a fresh entry there, which confirm_file
 * plants, and a catalogue sync empties it. A download answers as soon as it is queued, so its end
 * is awaited through handle_, and reveal is then judged by what desktop_ recorded.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/app_state.h"
#include "app/commands.h"
#include "support/fake_server.h"
#include "support/must.h"
#include "support/recording_desktop.h"
#include "support/recording_handle.h"
#include "support/store_fixture.h"
#include "sync/sync.h"

namespace zarnix {
namespace {

using test::FakeServer;
using test::Reply;

class ReleaseCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto state = build_app_state(dir_.db(), dir_.path() / "Downloads", handle_,
                                 AppServices{server_.settings(), desktop_});
    ASSERT_TRUE(state) << state.error().text;
    state_ = *state;
    must(lock_state(state_->store))->catalog.apps = {OrderedJson::parse(R"({"fullName":"Acme/app"})")};
  }

  Result<OrderedJson> call(const std::string& name, const char* args) {
    std::promise<Result<OrderedJson>> answered;
    // Synchronous commands run this callback before dispatch_command returns, asynchronous ones
    // from another thread while get() waits.
    CommandCall c{name, OrderedJson::parse(args), [&](Result<OrderedJson> r) { answered.set_value(std::move(r)); }};
    EXPECT_TRUE(dispatch_command(c, CommandContext{state_, nullptr}));
    return answered.get_future().get();
  }

  // A fresh answer for Acme/app with one file that the server has.
  void confirm_file(const std::string& body) {
    const std::string url = "https://github.com/Acme/app/releases/download/v1/app.msi";
    server_.route("GET", "github.com", "/Acme/app/releases/download/v1/app.msi",
                  Reply::ok(body, "application/octet-stream"));
    release::ReleaseInfo info;
    // The size is that of the body served above, so the asset and the bytes that arrive agree.
    info.assets = {{"app.msi", body.size(), std::nullopt, url}};
    auto cache = must(lock_state(state_->release_cache));
    cache->entries["Acme/app"] = {std::chrono::steady_clock::now(), info};
  }

  testing::ScratchDir dir_;
  FakeServer server_;
  // Created by member initialisers, so both exist before SetUp hands them to build_app_state.
  std::shared_ptr<testing::RecordingHandle> handle_ = std::make_shared<testing::RecordingHandle>();
  std::shared_ptr<testing::RecordingDesktop> desktop_ = std::make_shared<testing::RecordingDesktop>();
  AppStatePtr state_;
};

TEST_F(ReleaseCommandsTest, ReleaseAnswersTheReleaseInformation) {
  // Assets come as arrays of name, size, digest and address, not as objects with keys.
  server_.route("GET", "api.github.com", "/repos/Acme/app/releases/latest",
                Reply::ok(R"({"tag_name":"v2","assets":[["app.msi",10,null,)"
                          R"("https://github.com/Acme/app/releases/download/v2/app.msi"]]})"));
  server_.route("GET", "palmcat.app", "/api/v1/apps/Acme/app", Reply::ok(R"({"security":{"state":"safe"}})"));
  auto answer = call("release", R"({"repo":"Acme/app"})");
  ASSERT_TRUE(answer) << answer.error().text;
  // Comparing the dump also fixes the order of the keys. The file's address is left out of the
  // answer, and status is taken from the security state in the second reply.
  EXPECT_EQ(answer->dump(),
            R"({"tag":"v2","notes":"","published":"","assets":[{"name":"app.msi","size":10,"digest":null,)"
            R"("mirror":null}],"held":false,"fallback":false,"status":"safe"})");

  auto missing = call("release", R"({})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text,
            "invalid args `repo` for command `release`: command release missing required key repo");
}

TEST_F(ReleaseCommandsTest, CatalogueSyncEmptiesTheReleaseCache) {
  must(lock_state(state_->release_cache))->entries["Acme/app"] = {std::chrono::steady_clock::now(), {}};
  // Shows that the entry can be found beforehand, so the refusal after the sync is the sync's
  // doing.
  ASSERT_TRUE(release::lookup_release_cache(state_->release_cache, "Acme/app"));

  testing::CatalogFixture fixture;
  OrderedJson remote = OrderedJson::parse(fixture.builtin);
  // The far date makes this copy newer than the builtin catalogue it was made from.
  remote["generatedAt"] = "2099-01-01T00:00:00.000Z";
  server_.route("GET", "raw.githubusercontent.com", std::string(sync::kCatalogPath),
                Reply::ok(remote.dump()));
  auto synced = call("sync_catalog", "{}");
  ASSERT_TRUE(synced) << synced.error().text;
  EXPECT_TRUE(must(lock_state(state_->release_cache))->entries.empty());
  auto refused = release::lookup_release_cache(state_->release_cache, "Acme/app");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "请重新打开软件详情，确认最新版本后再试");
}

TEST_F(ReleaseCommandsTest, DownloadCancelAndReveal) {
  for (const char* args : {R"({"repo":"Acme/app","name":"app.msi"})",
                           R"({"repo":"Acme/app","name":"app.msi","source":null})",
                           R"({"repo":"Acme/app","name":"app.msi","source":"github"})"}) {
    SCOPED_TRACE(args);
    // Renews the cached release for each round, so none depends on what the last one left.
    confirm_file("msi body");
    auto answer = call("download", args);
    ASSERT_TRUE(answer) << answer.error().text;
    std::vector<std::string> keys;
    for (auto it = answer->begin(); it != answer->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "repo", "name", "size", "done", "status", "message",
                                              "created", "digest"}));
    EXPECT_EQ((*answer)["status"], "queued");
    // Waiting also keeps the rounds apart: a transfer has ended before the next round asks for the
    // same file.
    auto last = handle_->wait_for_end((*answer)["id"]);
    EXPECT_EQ(last["status"], "complete");
    EXPECT_EQ(server_.count("GET", "gh-proxy.com", "/https://github.com/Acme/app/releases/download/v1/app.msi"), 0u);
  }

  auto bad_source = call("download", R"({"repo":"Acme/app","name":"app.msi","source":"ftp"})");
  ASSERT_FALSE(bad_source);
  EXPECT_EQ(bad_source.error().text,
            "invalid args `source` for command `download`: unknown variant `ftp`, expected `github` or `mirror`");
  auto zarnix = call("download", R"({"repo":"@zarnix","name":"app.msi"})");
  ASSERT_FALSE(zarnix);
  EXPECT_EQ(zarnix.error().text, "请重新打开软件详情，确认最新版本后再试");

  // Cancelling an unknown id is no error, while an id that is not an integer is refused as an
  // argument.
  EXPECT_EQ(call("cancel", R"({"id":12345})").value(), OrderedJson(nullptr));
  EXPECT_FALSE(call("cancel", R"({"id":1.5})"));

  // Without an id, or with null, the downloads folder itself is shown; id 1, the first transfer
  // above, has its file selected in that folder.
  EXPECT_EQ(call("reveal", R"({})").value(), OrderedJson(nullptr));
  EXPECT_EQ(call("reveal", R"({"id":null})").value(), OrderedJson(nullptr));
  EXPECT_EQ(call("reveal", R"({"id":1})").value(), OrderedJson(nullptr));
  ASSERT_EQ(desktop_->shown().size(), 3u);
  EXPECT_EQ(desktop_->shown()[0].path, dir_.path() / "Downloads");
  EXPECT_FALSE(desktop_->shown()[0].select);
  EXPECT_EQ(desktop_->shown()[2].path, dir_.path() / "Downloads" / "app.msi");
  EXPECT_TRUE(desktop_->shown()[2].select);
  // Unlike cancel, reveal needs the id to have a record.
  EXPECT_EQ(call("reveal", R"({"id":999})").error().text, "未找到下载记录");
}

}  // namespace
}  // namespace zarnix
