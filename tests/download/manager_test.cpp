/*
 * Tests which downloads are let into the queue, how a queued transfer ends, how a finished file is
 * revealed and which leftover temporary files are cleaned up. A typical test confirms a release
 * answer, starts a file by name, waits for the last event and compares its status and message. The
 * store and the cache sit behind locks, which a test must let go before it calls code that reads
 * them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "download_fixture.h"
#include "support/must.h"

namespace zarnix::testing {
namespace {

using download::Source;

class ManagerTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    // The lambda reads now_ at each call, so storing a new value ages the confirmed answers at
    // once, without any sleep.
    must(lock_state(state_->release_cache))->clock = [this] {
      return std::chrono::steady_clock::time_point(now_.load());
    };
  }
  // Atomic, so the test may move it while another thread asks the clock.
  std::atomic<std::chrono::steady_clock::duration> now_{std::chrono::hours(2)};
};

// A name is built from process id, row id and creation time, and a file goes only if the last two
// belong to the same row. With rows 7/1700000000 and 12/1700000100, id 12 paired with 1700000000
// stays although both numbers occur. The process id may differ, but an empty one, 04242 or x does
// not match.
TEST(InterruptedPartFiles, OnlyTheRowsOwnTemporaryFilesGo) {
  ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "Zarnix";
  std::vector<store::Transfer> interrupted(2);
  interrupted[0].id = 7;
  interrupted[0].created = 1700000000;
  interrupted[1].id = 12;
  interrupted[1].created = 1700000100;

  // Whether the file is still there afterwards.
  const std::vector<std::pair<std::string, bool>> cases{
      {".zarnix-4242-7-1700000000.part", false},
      {".zarnix-1-12-1700000100.part", false},  // any process id
      {".zarnix-4242-7-1700000001.part", true},  // another creation time
      {".zarnix-4242-8-1700000000.part", true},  // another id
      {".zarnix-4242-17-1700000000.part", true},
      {".zarnix-4242-12-1700000000.part", true},  // one row's id, the other's time
      {".zarnix--7-1700000000.part", true},
      {".zarnix-04242-7-1700000000.part", true},
      {".zarnix-x-7-1700000000.part", true},
      {"zarnix-4242-7-1700000000.part", true},  // visible
      {".zarnix-4242-7-1700000000.part.keep", true},
      {".zarnix-4242-7-1700000000", true},
      {"tool.exe", true},
  };
  std::filesystem::create_directories(dir);
  for (const auto& [name, stays] : cases) std::ofstream(dir / name) << "x";
  // A folder under a matching name is not a temporary file.
  std::filesystem::create_directories(dir / ".zarnix-99-12-1700000100.part" / "inner");

  download::remove_interrupted_part_files(dir, interrupted);
  for (const auto& [name, stays] : cases)
    EXPECT_EQ(std::filesystem::exists(dir / name), stays) << name;
  EXPECT_TRUE(std::filesystem::exists(dir / ".zarnix-99-12-1700000100.part" / "inner"));

  // The folder is made only when a download needs it.
  download::remove_interrupted_part_files(scratch.path() / "absent", interrupted);
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "absent"));
}

// The answer is the transfer as it was queued, so its done count of 0 holds even if the worker has
// already begun. The size 8 is the length of "msi body".
TEST_F(ManagerTest, AnswersTheQueuedTransfer) {
  auto asset = serve("app.msi", "msi body");
  confirm({asset});
  auto t = start("app.msi");
  ASSERT_TRUE(t) << t.error().text;
  EXPECT_EQ(t->repo, "Acme/app");
  EXPECT_EQ(t->name, "app.msi");
  EXPECT_EQ(t->size, 8u);
  EXPECT_EQ(t->done, 0u);
  EXPECT_EQ(t->status, store::TransferStatus::queued);
  EXPECT_EQ(t->message, "");
  EXPECT_EQ(t->digest, "");
  EXPECT_GT(t->created, 0);
  EXPECT_EQ(handle_->wait_for_end(t->id)["status"], "complete");
}

TEST_F(ManagerTest, OnlyFilesOfAFreshUnheldAnswer) {
  const std::string digest = "sha256:" + std::string(64, 'a');
  // For the mirror, app.msi lacks a digest, short.msi has 63 hex digits where SHA-256 needs 64,
  // and elsewhere.msi has a full digest but an address outside the release.
  confirm({{"app.msi", 10, std::nullopt, release_url("app.msi")},
           {"checked.msi", 10, digest, release_url("checked.msi")},
           {"short.msi", 10, "sha256:" + std::string(63, 'a'), release_url("short.msi")},
           {"elsewhere.msi", 10, digest, "https://example.com/elsewhere.msi"}});

  struct Case {
    std::string repo, name;
    Source source;
    std::string text;
  } refused[] = {
      {"Acme/other", "app.msi", Source::Github, "请重新打开软件详情，确认最新版本后再试"},
      {"@zarnix", "app.msi", Source::Github, "请重新打开软件详情，确认最新版本后再试"},
      {"acme/app", "app.msi", Source::Github, "请重新打开软件详情，确认最新版本后再试"},
      {"Acme/app", "App.msi", Source::Github, "此文件不在已确认的发布列表中"},
      {"Acme/app", "app.msi", Source::Mirror, "缺少有效的校验值，无法使用镜像"},
      {"Acme/app", "short.msi", Source::Mirror, "缺少有效的校验值，无法使用镜像"},
      {"Acme/app", "elsewhere.msi", Source::Mirror, "缺少有效的校验值，无法使用镜像"},
  };
  for (const auto& c : refused) {
    auto t = start(c.name, c.source, c.repo);
    ASSERT_FALSE(t) << c.repo << " " << c.name;
    EXPECT_EQ(t.error().text, c.text);
  }
  EXPECT_TRUE(rows().empty()) << "no row for a refused download";

  // Held answers are served to `release` but never let a download through.
  {
    // The inner block drops the cache lock before start, which has to read the same entry.
    // Repository and name are right, so the held flag alone causes the refusal.
    auto cache = must(lock_state(state_->release_cache));
    cache->entries["Acme/app"].info.held = true;
  }
  auto held = start("app.msi");
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().text, "请重新打开软件详情，确认最新版本后再试");
}

// The limit is strict: an answer aged 900 seconds is refused and one aged 899 passes.
TEST_F(ManagerTest, AnswerIsFreshFor899Seconds) {
  confirm({serve("app.msi", "msi body")});
  now_.store(now_.load() + std::chrono::seconds(900));
  auto stale = start("app.msi");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().text, "请重新打开软件详情，确认最新版本后再试");

  // Confirming again restarts the age. By the next start the clock is 1799 seconds past the first
  // confirmation but only 899 past this one.
  confirm({serve("app.msi", "msi body")});
  now_.store(now_.load() + std::chrono::seconds(899));
  auto fresh = start("app.msi");
  ASSERT_TRUE(fresh) << fresh.error().text;
  handle_->wait_for_end(fresh->id);
}

// The cached answer is good in both cases, so the refusals come from the store. Each lock here
// ends with its own statement and is free again when start runs.
TEST_F(ManagerTest, QueueingRefusalsOfTheStore) {
  confirm({serve("app.msi", "msi body")});
  must(lock_state(state_->store))->installing = true;
  auto refused = start("app.msi");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "正在安装 Zarnix 更新，请稍候");

  must(lock_state(state_->store))->installing = false;
  must(lock_state(state_->store))->catalog.apps.clear();
  auto gone = start("app.msi");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text, "目录中没有该项目");
}

TEST_F(ManagerTest, ClosedQueueFailsWaitingTransfers) {
  confirm({serve("app.msi", "msi body")});
  // Closed before the start: queueing still succeeds, and the failure comes later as the
  // transfer's single event.
  manager().permits.close();
  auto t = start("app.msi").value();
  auto last = handle_->wait_for_end(t.id);
  EXPECT_EQ(last["status"], "failed");
  EXPECT_EQ(last["message"], "队列已关闭");
  EXPECT_EQ(handle_->transfers(t.id).size(), 1u);
}

// A transfer queued for @zarnix is fetched by the hook, yet its bytes still go through the usual
// digest check, as the final message shows.
TEST_F(ManagerTest, SelfUpdateInstallerGoesThroughItsOwnFetch) {
  const std::string body = "installer bytes";
  std::atomic<int> calls{0};
  // Captures locals by reference, so the test must wait for the end before it returns.
  manager().installer_fetch = [&](download::FetchJob& job) -> Result<void> {
    ++calls;
    EXPECT_EQ(job.repo, "@zarnix");
    // A fallback of its own: announce it, then stream from another source.
    job.transfer.message = "switching";
    // The event carries the transfer as it stands, so the message is set beforehand.
    job.notify();
    net::Request request;
    request.url = release_url("fallback.exe");
    request.stop = job.stop;
    auto response = job.state.api.send(std::move(request));
    if (!response) return fail("unreachable");
    return job.stream(*response);
  };
  serve("fallback.exe", body);
  release::Asset installer{"Zarnix-setup.exe", body.size(), sha256_digest(body), ""};
  auto t = download::queue_download(*state_, "@zarnix", installer);
  ASSERT_TRUE(t) << t.error().text;
  started_.insert(t->id);
  auto last = handle_->wait_for_end(t->id);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(last["status"], "complete");
  EXPECT_EQ(last["message"], "SHA-256 校验通过");
  auto events = handle_->transfers(t->id);
  // At least the start, the announcement and the end; progress events may fall between the last
  // two.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[1]["message"], "switching");
  EXPECT_EQ(read_file(downloads_root() / "Zarnix-setup.exe"), body);
}

TEST_F(ManagerTest, RevealShowsCompletedFilesOnly) {
  // The folder itself, created when missing.
  ASSERT_FALSE(std::filesystem::exists(downloads_root()));
  ASSERT_TRUE(download::reveal_download(*state_, std::nullopt));
  EXPECT_TRUE(std::filesystem::is_directory(downloads_root()));
  ASSERT_EQ(desktop_->shown().size(), 1u);
  EXPECT_EQ(desktop_->shown()[0], (RecordingDesktop::Shown{downloads_root(), false}));

  auto done = run(serve("app.msi", "msi body"));
  const std::int64_t id = done["id"];
  ASSERT_TRUE(download::reveal_download(*state_, id));
  EXPECT_EQ(desktop_->shown().back(), (RecordingDesktop::Shown{downloads_root() / "app.msi", true}));

  server_.route("GET", kWeb, path_of("bad.msi"), test::Reply::status_only(404));
  auto failed = run(release::Asset{"bad.msi", 3, std::nullopt, release_url("bad.msi")});
  // A failed download has a row but no file, and 4242 has no row; both get the same answer.
  for (std::int64_t missing : {failed["id"].get<std::int64_t>(), std::int64_t{4242}}) {
    auto r = download::reveal_download(*state_, missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "未找到下载记录");
  }

  // Rewrites the stored path behind the manager's back. The lock ends with the lambda, so
  // reveal_download can take the store afterwards.
  auto set_path = [&](const std::string& path) {
    auto store = must(lock_state(state_->store));
    ASSERT_TRUE(store->connection.execute("UPDATE transfers SET path=?1 WHERE id=?2",
                                             {std::string_view(path), id}));
  };
  // Repeated separators and "." do not count.
  set_path(downloads_root().string() + "//./app.msi");
  EXPECT_TRUE(download::reveal_download(*state_, id));
  // The file must lie directly in the present folder. The folder is compared before the file is
  // looked for, since these paths get the changed-folder text though no file was put there.
  for (const std::string& elsewhere :
       {(dir_.path() / "app.msi").string(), (downloads_root() / "sub" / "app.msi").string(),
        (dir_.path() / "Downloads" / "zarnix" / "app.msi").string(), std::string("app.msi")}) {
    set_path(elsewhere);
    auto r = download::reveal_download(*state_, id);
    ASSERT_FALSE(r) << elsewhere;
    EXPECT_EQ(r.error().text, "下载目录已变更");
  }
  {
    auto store = must(lock_state(state_->store));
    ASSERT_TRUE(store->connection.execute("UPDATE transfers SET path=NULL WHERE id=?1", {id}));
  }
  EXPECT_EQ(download::reveal_download(*state_, id).error().text, "未找到下载记录");

  // A file that is gone: the file manager's own text.
  set_path((downloads_root() / "app.msi").string());
  std::filesystem::remove(downloads_root() / "app.msi");
  EXPECT_EQ(download::reveal_download(*state_, id).error().text, "未找到文件，可能已被移动");
}

TEST_F(ManagerTest, RevealFailsWhenTheFolderCannotBeMade) {
  std::filesystem::create_directories(dir_.path() / "Downloads");
  std::ofstream(downloads_root()) << "a file where the folder should be";
  auto r = download::reveal_download(*state_, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "无法创建下载目录");

  confirm({serve("app.msi", "msi body")});
  // Queueing does not touch the folder, so the start succeeds and the error arrives in the last
  // event.
  auto t = start("app.msi").value();
  auto last = handle_->wait_for_end(t.id);
  EXPECT_EQ(last["message"], "无法创建下载目录");
  EXPECT_EQ(last["status"], "failed");
}

}  // namespace
}  // namespace zarnix::testing
