#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/fake_server.h"
#include "support/git_server.h"
#include "update/mirror/mirror.h"

namespace zarnix {
namespace {

constexpr const char* kSha256 = "3f5a1c0d9e8b7a6f5e4d3c2b1a0f9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a29";
const std::string kLatest = "/repos/Tolvar-QX-ent/Zarnix/releases/latest";

Json manifest(const std::string& version) {
  return {{"version", version},
          {"target", "windows-x64"},
          {"file", "Zarnix-" + version + "-windows-x64-Setup.exe"},
          {"size", 2048},
          {"sha256", kSha256},
          {"publishedAt", "2026-05-01T08:00:00Z"},
          {"notes", "修复"}};
}

Json github_release(const std::string& version) {
  std::string file = "Zarnix-" + version + "-windows-x64-Setup.exe";
  return {{"tag_name", "v" + version},
          {"draft", false},
          {"prerelease", false},
          {"published_at", "2026-05-01T08:00:00Z"},
          {"body", "- 修复"},
          {"assets", Json::array({{{"name", file},
                                   {"size", 2048},
                                   {"digest", "sha256:" + std::string(kSha256)},
                                   {"browser_download_url",
                                    "https://github.com/Tolvar-QX-ent/Zarnix/releases/download/v" +
                                        version + "/" + file}}})}};
}

class UpdateCommandsTest : public testing::AppFixture {
 protected:
  UpdateCommandsTest() {
    Json offered = manifest("0.3.0");
    test::make_branch(git_root_.path() / "studios/Tolvar5826/Zarnix.git", "refs/heads/updates",
                      {{"latest-installer.json", offered.dump()},
                       {offered["file"], update::mirror::lfs_pointer_text(kSha256, 2048)}});
    git_ = std::make_unique<test::GitServer>(git_root_.path());
  }
  Settings settings() override {
    Settings s = github_.settings();
    s.hosts.modelscope_web = git_->authority();
    return s;
  }
  std::optional<update::Manifest> pending() { return (*lock_state(state_->store))->pending_update; }

  test::FakeServer github_;
  test::ScratchGitRoot git_root_;
  std::unique_ptr<test::GitServer> git_;
};

TEST_F(UpdateCommandsTest, CheckUpdateAsksGithubFirst) {
  github_.route("GET", "api.github.com", kLatest, test::Reply::ok(github_release("0.2.5").dump()));
  auto got = call("check_update", Json::object());
  ASSERT_TRUE(got) << got.error().text;
  Json expected = manifest("0.2.5");
  expected["notes"] = "• 修复";
  EXPECT_EQ(*got, (Json{{"source", "github"}, {"available", false}, {"release", expected}}));
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_TRUE(git_->log().empty()) << "the mirror is not asked";
}

TEST_F(UpdateCommandsTest, CheckUpdateFallsBackToTheMirror) {
  github_.route("GET", "api.github.com", kLatest, test::Reply::status_only(503));
  auto got = call("check_update", Json::object());
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, (Json{{"source", "modelscope"}, {"available", true}, {"release", manifest("0.3.0")}}));
  ASSERT_TRUE(pending());
  EXPECT_EQ(pending()->version, "0.3.0");
}

TEST_F(UpdateCommandsTest, MirrorFailureIsShownBehindGithubsUnavailability) {
  github_.route("GET", "api.github.com", kLatest,
                test::Reply::ok(github_release("0.3.0-beta.1").dump()));
  std::filesystem::remove_all(git_root_.path() / "studios");
  auto got = call("check_update", Json::object());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "GitHub 暂不可用，无法读取魔搭更新仓库，请检查网络后重试");
}

}  // namespace
}  // namespace zarnix
