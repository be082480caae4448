/*
 * Exercises the application's own update, from the check to the hand-over to the installer,
 * against local servers that play GitHub and ModelScope. UpdateCommandsTest serves the mirror's
 * manifest from a real git branch and covers which source answers. InstallerCommandsTest puts the
 * hosts on one fake server and covers the transfer, its switch to the mirror and the start of the
 * installer. Routes have to be set before the command that uses them. download() leaves the
 * transfer's id in id_, which events() and the later install and remove calls rely on, so it has
 * to run before them.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "download/manager.h"
#include "support/app_fixture.h"
#include "support/fake_installer.h"
#include "support/fake_server.h"
#include "support/git_server.h"
#include "support/must.h"
#include "update/installer/installer.h"
#include "update/mirror/mirror.h"
#include "util/hash.h"

namespace zarnix {
namespace {

// Used where no installer body is served, so it only has to be well formed: 64 lower-case hex
// digits.
constexpr const char* kSha256 = "3f5a1c0d9e8b7a6f5e4d3c2b1a0f9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a29";
const std::string kLatest = "/repos/Tolvar-QX-ent/Zarnix/releases/latest";

// The release in the form check_update answers it. The mirror's branch stores the same object as
// latest-installer.json, so one function supplies both the input and the expectation.
OrderedJson manifest(const std::string& version) {
  return {{"version", version},
          {"target", "windows-x64"},
          {"file", "Zarnix-" + version + "-windows-x64-Setup.exe"},
          {"size", 2048},
          {"sha256", kSha256},
          {"publishedAt", "2026-05-01T08:00:00Z"},
          {"notes", "修复"}};
}

// The same release as GitHub's API describes it: the tag has a leading v, the digest a sha256:
// prefix, and the notes are Markdown. The command has to turn these into the plain version, bare
// digest and bulleted notes of the manifest form.
OrderedJson github_release(const std::string& version, std::uint64_t size = 2048,
                    const std::string& sha256 = kSha256) {
  std::string file = "Zarnix-" + version + "-windows-x64-Setup.exe";
  return {{"tag_name", "v" + version},
          {"draft", false},
          {"prerelease", false},
          {"published_at", "2026-05-01T08:00:00Z"},
          {"body", "- 修复"},
          {"assets", OrderedJson::array({{{"name", file},
                                   {"size", size},
                                   {"digest", "sha256:" + sha256},
                                   {"browser_download_url",
                                    "https://github.com/Tolvar-QX-ent/Zarnix/releases/download/v" +
                                        version + "/" + file}}})}};
}

class UpdateCommandsTest : public testing::AppFixture {
 protected:
  // The git server is started here because settings() reads its address through git_. gtest runs
  // the constructor before SetUp, so the pointer is set by the time the fixture is set up.
  UpdateCommandsTest() {
    OrderedJson offered = manifest("0.3.0");
    // The installer's entry in the branch is a Git LFS pointer, a short text with digest and size,
    // and not the 2048 bytes it speaks of.
    test::make_branch(git_root_.path() / "studios/Tolvar5826/Zarnix.git", "refs/heads/updates",
                      {{"latest-installer.json", offered.dump()},
                       {offered["file"], update::mirror::lfs_pointer_text(kSha256, 2048)}});
    git_ = std::make_unique<test::GitServer>(git_root_.path());
  }
  // Keeps the fake server's hosts and replaces only ModelScope's web host, which goes to the git
  // server.
  Settings settings() override {
    Settings s = github_.settings();
    s.hosts.modelscope_web = git_->authority();
    return s;
  }
  // Returns a copy and gives the lock back at the end of the statement, so it can be called
  // between commands.
  std::optional<update::Manifest> pending() { return must(lock_state(state_->store))->pending_update; }

  test::FakeServer github_;
  test::ScratchGitRoot git_root_;
  // Declared after git_root_ and so destroyed before it: the server is gone by the time its
  // directory is cleaned up.
  std::unique_ptr<test::GitServer> git_;
};

TEST_F(UpdateCommandsTest, CheckUpdateAsksGithubFirst) {
  github_.route("GET", "api.github.com", kLatest, test::Reply::ok(github_release("0.2.5").dump()));
  auto got = call("check_update", OrderedJson::object());
  ASSERT_TRUE(got) << got.error().text;
  OrderedJson expected = manifest("0.2.5");
  // The Markdown item of the release body comes back with a bullet character. The other fields
  // must equal those of the manifest.
  expected["notes"] = "• 修复";
  EXPECT_EQ(*got, (OrderedJson{{"source", "github"}, {"available", false}, {"release", expected}}));
  // A release that is not offered as available leaves no pending update behind, unlike the one in
  // the next test.
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_TRUE(git_->log().empty()) << "the mirror is not asked";
}

TEST_F(UpdateCommandsTest, CheckUpdateFallsBackToTheMirror) {
  github_.route("GET", "api.github.com", kLatest, test::Reply::status_only(503));
  auto got = call("check_update", OrderedJson::object());
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, (OrderedJson{{"source", "modelscope"}, {"available", true}, {"release", manifest("0.3.0")}}));
  ASSERT_TRUE(pending());
  EXPECT_EQ(pending()->version, "0.3.0");
}

TEST_F(UpdateCommandsTest, MirrorFailureIsShownBehindGithubsUnavailability) {
  // The version carries a beta suffix although the release's prerelease flag is false. GitHub's
  // answer is then unusable despite the 200, and the command goes on to the mirror.
  github_.route("GET", "api.github.com", kLatest,
                test::Reply::ok(github_release("0.3.0-beta.1").dump()));
  // With the repository gone the mirror fails as well, and the resulting text has to name both
  // sources.
  std::filesystem::remove_all(git_root_.path() / "studios");
  auto got = call("check_update", OrderedJson::object());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "GitHub 暂不可用，无法读取魔搭更新仓库，请检查网络后重试");
}

TEST_F(UpdateCommandsTest, AnOfferFromTheMirrorIsFetchedFromTheMirrorAtOnce) {
  github_.route("GET", "api.github.com", kLatest, test::Reply::status_only(500));
  // No check_update comes first: the command finds the current offer itself, and the digest says
  // which one the caller means.
  auto queued = call("download_update", OrderedJson{{"sha256", kSha256}});
  ASSERT_TRUE(queued) << queued.error().text;
  EXPECT_EQ((*queued)["repo"], "@zarnix");
  EXPECT_EQ((*queued)["name"], "Zarnix-0.3.0-windows-x64-Setup.exe");
  EXPECT_EQ((*queued)["status"], "queued");
  std::int64_t id = (*queued)["id"];
  // The answer above only reports the queued state. The outcome arrives later as an event, so the
  // test waits for it by id.
  auto end = handle_->wait_for_end(id);
  // The test's mirror host is the git server, which has no Git LFS.
  EXPECT_EQ(end["status"], "failed");
  EXPECT_EQ(end["message"], "无法读取魔搭安装包，请重新检查更新");
  // The offer came from the mirror to begin with, so no switch may be announced.
  for (const auto& event : handle_->transfers(id))
    EXPECT_NE(event["message"], update::installer::kSwitchingToMirror);
  auto log = git_->log();
  // The batch request shows that the mirror was really tried, and the zero count below that
  // GitHub's file was not.
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "POST /studios/Tolvar5826/Zarnix.git/info/lfs/objects/batch"),
            log.end());
  EXPECT_EQ(github_.count("GET", "github.com",
                          "/Tolvar-QX-ent/Zarnix/releases/download/v0.3.0/"
                          "Zarnix-0.3.0-windows-x64-Setup.exe"),
            0u);
}

// A disk whose writes, or whose resets of a file, fail.
class FaultyDisk : public platform::FileSystem {
 public:
  // Both flags are looked up at each write or reset through the `disk` pointer, so a change also
  // affects files that are already open.
  bool writes_fail = false;
  bool resets_fail = false;
  std::shared_ptr<platform::FileSystem> real = platform::system_file_system();
  Result<void> create_directories(const std::filesystem::path& dir) override {
    return real->create_directories(dir);
  }
  Result<std::unique_ptr<platform::OutputFile>> create_new(const std::filesystem::path& path) override {
    // Wraps one real output file: a call either fails by its flag, leaving the real file
    // untouched, or is passed on.
    struct Faulty : platform::OutputFile {
      std::unique_ptr<platform::OutputFile> file;
      // Borrowed, not owned: the disk has to outlive the files it creates.
      const FaultyDisk* disk = nullptr;
      Result<void> write(std::string_view bytes) override {
        if (disk->writes_fail) return fail("no space");
        return file->write(bytes);
      }
      Result<void> sync() override { return file->sync(); }
      Result<void> reset() override {
        if (disk->resets_fail) return fail("cannot truncate");
        return file->reset();
      }
    };
    ZX_TRY(auto file, real->create_new(path));
    auto faulty = std::make_unique<Faulty>();
    faulty->file = std::move(file);
    faulty->disk = this;
    return std::unique_ptr<platform::OutputFile>(std::move(faulty));
  }
  Result<void> write_zone_identifier(const std::filesystem::path& path, std::string_view content) override {
    return real->write_zone_identifier(path, content);
  }
  platform::LinkOutcome hard_link(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return real->hard_link(a, b);
  }
  void remove(const std::filesystem::path& path) override { real->remove(path); }
};

// GitHub and ModelScope's web and LFS hosts all on the local fake server.
class InstallerCommandsTest : public testing::AppFixture {
 protected:
  static constexpr const char* kVersion = "0.3.0";
  const std::string kFile = "Zarnix-0.3.0-windows-x64-Setup.exe";
  // Must equal the download URL that github_release builds from the version and file name, or the
  // release would point to a path without a route.
  const std::string kGithubPath = "/Tolvar-QX-ent/Zarnix/releases/download/v0.3.0/" + kFile;
  const std::string kBatchPath = "/studios/Tolvar5826/Zarnix.git/info/lfs/objects/batch";

  Settings settings() override { return server_.settings(); }

  // Offers `bytes` as the installer on GitHub; answers its sha256.
  std::string offer(const std::string& bytes) {
    // Digest and size are those of the real bytes, because these downloads are verified against
    // them.
    std::string sha = hash::sha256_hex(bytes);
    server_.route("GET", "api.github.com", kLatest,
                  test::Reply::ok(github_release(kVersion, bytes.size(), sha).dump()));
    return sha;
  }
  void serve_on_github(test::Reply reply) {
    // The release URL only redirects to the storage host, and the reply under test waits there.
    // Both hops are needed for a download to succeed.
    server_.route("GET", "github.com", kGithubPath,
                  test::Reply::redirect(302, "https://objects.githubusercontent.com/installer"));
    server_.route("GET", "objects.githubusercontent.com", "/installer", std::move(reply));
  }
  // Sets up both steps of a Git LFS download: the batch answer names a link and a header to send
  // with it, then the link serves `objects` one per request. The list must not be empty, since
  // size() - 1 would wrap around.
  void serve_on_mirror(const std::string& sha, std::uint64_t size, std::vector<test::Reply> objects) {
    OrderedJson batch = {{"objects", OrderedJson::array({{{"oid", sha},
                                            {"size", size},
                                            {"actions", {{"download", {{"href", "https://lfs.modelscope.cn/o"},
                                                                       {"header", {{"Authorization", "Basic c2VjcmV0"}}}}}}}}})}};
    server_.route("POST", "www.modelscope.cn", kBatchPath, test::Reply::ok(batch.dump()));
    // Shared, because the handler outlives this call and its copies must advance the same counter.
    // A new call starts again at the first reply.
    auto replies = std::make_shared<std::vector<test::Reply>>(std::move(objects));
    auto next = std::make_shared<std::size_t>(0);
    server_.route("GET", "lfs.modelscope.cn", "/o", [replies, next](const test::RecordedRequest&) {
      // The last reply repeats: with {403, 200} the requests get 403, 200, 200 and so on.
      std::size_t i = std::min(*next, replies->size() - 1);
      ++*next;
      return (*replies)[i];
    });
  }
  // Queues the update and answers its final event.
  OrderedJson download(const std::string& sha) {
    auto queued = call("download_update", OrderedJson{{"sha256", sha}});
    EXPECT_TRUE(queued) << (queued ? "" : queued.error().text);
    // ASSERT cannot be used in a function that returns a value. The empty value makes the caller's
    // check of the status fail, and id_ keeps what it held before.
    if (!queued) return {};
    id_ = (*queued)["id"];
    return handle_->wait_for_end(id_);
  }
  // Works on the transfer of the latest download(). Dumping and parsing turns each event into
  // OrderedJson, whatever JSON type the handle keeps.
  std::vector<OrderedJson> events() {
    std::vector<OrderedJson> out;
    for (auto& e : handle_->transfers(id_)) out.push_back(OrderedJson::parse(e.dump()));
    return out;
  }

  test::FakeServer server_;
  std::int64_t id_ = 0;
};

// An installer of at least 1024 bytes that behaves as `kind` once started.
std::string installer_bytes(const std::filesystem::path& at, testing::Installer kind) {
  testing::write_fake_installer(at, kind);
  std::ifstream in(at, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  // Pads to exactly 2048 bytes: 300 bytes of content get one '#', 1746 dashes and a newline. The
  // content must not exceed 2046 bytes, or the unsigned subtraction wraps.
  return bytes + "#" + std::string(2048 - bytes.size() - 2, '-') + "\n";
}

TEST_F(InstallerCommandsTest, DownloadsFromGithubThenHandsOver) {
  std::string bytes = installer_bytes(dir_ / "source.exe", testing::Installer::signals);
  std::string sha = offer(bytes);
  serve_on_github(test::Reply::ok(bytes, "application/octet-stream"));
  OrderedJson end = download(sha);
  EXPECT_EQ(end["status"], "complete");
  EXPECT_EQ(end["name"], kFile);
  EXPECT_EQ(end["digest"], sha);
  EXPECT_EQ(end["message"], "SHA-256 校验通过");
  // A verified GitHub download is enough, so the mirror must not even be asked for a link.
  EXPECT_EQ(server_.count("POST", "www.modelscope.cn", kBatchPath), 0u);

  auto answer = call("install_update", OrderedJson{{"id", id_}});
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(*answer, OrderedJson(nullptr));
  EXPECT_EQ(handle_->exit_codes(), std::vector<int>{0});
  // The flag stays set after the hand-over, while the application is on its way out with code 0.
  // It is what makes the further download request below be refused.
  EXPECT_TRUE(must(lock_state(state_->store))->installing);
  // The fake is addressed by the path it was first written to, not by the downloaded copy.
  testing::stop_fake_installer(dir_ / "source.exe");

  auto refused = call("download_update", OrderedJson{{"sha256", sha}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "正在安装 Zarnix 更新，请稍候");
}

TEST_F(InstallerCommandsTest, AnInstallerThatExitsLeavesEverythingForARetry) {
  std::string bytes = installer_bytes(dir_ / "source.exe", testing::Installer::exits);
  serve_on_github(test::Reply::ok(bytes, "application/octet-stream"));
  ASSERT_EQ(download(offer(bytes))["status"], "complete");
  auto answer = call("install_update", OrderedJson{{"id", id_}});
  ASSERT_FALSE(answer);
  // An early exit of the installer counts as a failure. The application must then stay usable: no
  // exit requested, the flag cleared and the file kept, so that installing can be tried again
  // without a new download.
  EXPECT_EQ(answer.error().text, update::installer::kInstallerExited);
  EXPECT_TRUE(handle_->exit_codes().empty());
  EXPECT_FALSE(must(lock_state(state_->store))->installing);
  EXPECT_TRUE(std::filesystem::exists(state_->download_manager->dir / kFile));
}

TEST_F(InstallerCommandsTest, AnotherDigestIsRefusedBeforeQueueing) {
  std::string bytes(4096, 'x');
  std::string sha = offer(bytes);
  // Turns the first letter to upper case, so 3f5a would become 3F5a. The number is the same but
  // the text is not, and the refusal shows that digests are compared as text.
  std::string changed = sha;
  for (char& c : changed)
    if (c >= 'a' && c <= 'f') {
      c = static_cast<char>(c - 'a' + 'A');
      break;
    }
  auto got = call("download_update", OrderedJson{{"sha256", changed}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "版本信息已变化，请重新检查更新");
  EXPECT_TRUE(must(store::list_transfers(*must(lock_state(state_->store)))).empty());
}

TEST_F(InstallerCommandsTest, AnyGithubFailureRestartsFromTheMirror) {
  std::string bytes(4096, 'z');
  std::string other(4096, 'y');
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"broken halfway", [&] {
         // Sends 1000 of the promised 4096 bytes and then closes the connection, so a partial file
         // exists when the failure shows.
         serve_on_github(test::Reply{.body = {{bytes.substr(0, 1000)}},
                                     .content_length = bytes.size(),
                                     .end = test::Reply::End::close});
       }},
      {"another file of the same size", [&] { serve_on_github(test::Reply::ok(other)); }},
      {"HTTP 404", [&] { serve_on_github(test::Reply::status_only(404)); }},
      {"redirected off GitHub's storage", [&] {
         // Replaces the first hop alone. The target has no route, and the count at the end shows
         // it was never requested.
         server_.route("GET", "github.com", kGithubPath,
                       test::Reply::redirect(302, "https://www.modelscope.cn/elsewhere"));
       }},
  };
  std::string sha = offer(bytes);
  for (const auto& c : cases) {
    c.arrange();
    serve_on_mirror(sha, bytes.size(), {test::Reply::ok(bytes, "application/octet-stream")});
    OrderedJson end = download(sha);
    EXPECT_EQ(end["status"], "complete") << c.what;
    EXPECT_EQ(end["digest"], sha) << c.what;
    auto all = events();
    auto is_switch = [](const OrderedJson& e) { return e["message"] == update::installer::kSwitchingToMirror; };
    ASSERT_EQ(std::count_if(all.begin(), all.end(), is_switch), 1) << c.what;
    auto sw = std::find_if(all.begin(), all.end(), is_switch);
    // The progress goes back to 0, even after the 1000 bytes of the first case, while the transfer
    // keeps its id and stays in the downloading state. The switch is a restart and not a failure.
    EXPECT_EQ((*sw)["done"], 0) << c.what;
    EXPECT_EQ((*sw)["status"], "downloading") << c.what;
    // The latest request must be the one for the object, carrying the header that the batch answer
    // prescribed.
    auto object = server_.requests().back();
    EXPECT_EQ(object.host, "lfs.modelscope.cn") << c.what;
    EXPECT_EQ(object.header("Authorization"), "Basic c2VjcmV0") << c.what;
    // The published file is the mirror's whole copy, not what GitHub sent.
    std::ifstream in(state_->download_manager->dir / end["name"].get<std::string>(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << c.what;
    // Takes the ended record away before the next round queues the same release again.
    call("remove_transfer", OrderedJson{{"id", id_}});
  }
  // One request per case: GitHub is tried first each time, is not retried, and an earlier failure
  // does not make later downloads skip it.
  EXPECT_EQ(server_.count("GET", "github.com", kGithubPath), std::size(cases)) << "GitHub first";
  EXPECT_EQ(server_.count("GET", "www.modelscope.cn", "/elsewhere"), 0u) << "the redirect was not followed";
}

TEST_F(InstallerCommandsTest, TheMirrorObjectIsAskedForOnceMoreAfter401Or403) {
  std::string bytes(4096, 'q');
  std::string sha = offer(bytes);
  serve_on_github(test::Reply::status_only(404));
  // The refused object request leads to a second batch request, which brings a fresh link and
  // header, and the second object request gets the bytes. That makes two POSTs.
  serve_on_mirror(sha, bytes.size(), {test::Reply::status_only(403), test::Reply::ok(bytes)});
  EXPECT_EQ(download(sha)["status"], "complete");
  EXPECT_EQ(server_.count("POST", "www.modelscope.cn", kBatchPath), 2u);

  call("remove_transfer", OrderedJson{{"id", id_}});
  // A single reply repeats for each request, so the second attempt gets 401 as well and the
  // download ends with that status.
  serve_on_mirror(sha, bytes.size(), {test::Reply::status_only(401)});
  OrderedJson end = download(sha);
  EXPECT_EQ(end["status"], "failed");
  EXPECT_EQ(end["message"], "下载失败（HTTP 401）");
  // Two object requests for each of the two downloads: the first and one repetition, not more.
  EXPECT_EQ(server_.count("GET", "lfs.modelscope.cn", "/o"), 2u + 2u);
}

TEST_F(InstallerCommandsTest, DiskFailuresEndTheDownloadWithoutTheMirror) {
  // The mirror helps when the source fails, not when the disk does. In the second row GitHub
  // breaks off after 1000 bytes, the file has to be emptied before the mirror can start, and that
  // reset fails.
  struct Case {
    const char* what;
    bool writes_fail;
    bool resets_fail;
    const char* message;
  } cases[] = {
      {"full disk", true, false, "无法写入文件，请检查剩余空间"},
      {"no reset after a broken GitHub download", false, true, "无法重置下载文件"},
  };
  for (const auto& c : cases) {
    auto disk = std::make_shared<FaultyDisk>();
    disk->writes_fail = c.writes_fail;
    disk->resets_fail = c.resets_fail;
    // Has to be in place before the download starts, because the output file is created through
    // it.
    state_->download_manager->files = disk;
    std::string bytes(4096, 'd');
    std::string sha = offer(bytes);
    serve_on_github(test::Reply{.body = {{bytes.substr(0, 1000)}},
                                .content_length = bytes.size(),
                                .end = test::Reply::End::close});
    // Replaces the broken reply by a whole one for the full disk, so that the write is the only
    // thing that fails in that row.
    if (c.writes_fail) serve_on_github(test::Reply::ok(bytes, "application/octet-stream"));
    serve_on_mirror(sha, bytes.size(), {test::Reply::ok(bytes)});
    OrderedJson end = download(sha);
    EXPECT_EQ(end["status"], "failed") << c.what;
    EXPECT_EQ(end["message"], c.message) << c.what;
    EXPECT_EQ(server_.count("POST", "www.modelscope.cn", kBatchPath), 0u) << c.what;
    for (const auto& e : events()) EXPECT_NE(e["message"], update::installer::kSwitchingToMirror) << c.what;
    call("remove_transfer", OrderedJson{{"id", id_}});
  }
}

TEST_F(InstallerCommandsTest, InstallWaitsForOtherDownloads) {
  std::string bytes = installer_bytes(dir_ / "source.exe", testing::Installer::signals);
  serve_on_github(test::Reply::ok(bytes, "application/octet-stream"));
  ASSERT_EQ(download(offer(bytes))["status"], "complete");
  {
    auto store = must(lock_state(state_->store));
    store->catalog.apps = {SortedJson::parse(R"({"fullName":"Acme/alpha"})")};
    // The row goes straight into the store. A transfer that is merely queued already counts as
    // unfinished and holds the installation back.
    ASSERT_TRUE(store::enqueue_transfer(*store, "Acme/alpha", "a.exe", 5));
  }
  auto answer = call("install_update", OrderedJson{{"id", id_}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "请等待其他下载完成，或先在下载中心取消任务");
  // The fake installer leaves this file beside its first path when it is started, so its absence
  // shows that the refusal came before the launch.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "source.exe.args")) << "nothing was started";
}

}  // namespace
}  // namespace zarnix
