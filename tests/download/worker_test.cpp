/*
 * Runs whole downloads against a test server and a real folder, from the queue through fetching
 * and checking to the published file. Tests look at a transfer from three sides that should agree:
 * the events sent, the row in the store and the files in the folder. ScriptedFiles wraps the real
 * file system to refuse a step or to run code at an exact moment, and Mount puts another kind of
 * file system in place of the folder. A double has to be installed before the download starts,
 * since the work goes on in another thread.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/xattr.h>

#include <fstream>
#include <thread>

#include "download_fixture.h"
#include "platform/process.h"
#include "support/must.h"

namespace zarnix::testing {
namespace {

using download::Source;
using test::Piece;
using test::Reply;

// Repeats 23 characters from the seed on, 'a' to 'w' by default, so the pattern does not line up
// with buffers sized in powers of two and a misplaced piece shows in comparison.
std::string content(std::size_t size, char seed = 'a') {
  std::string s(size, ' ');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

// Gives an empty text when the attribute is missing or longer than the buffer, since getxattr
// returns -1 for both. The length is passed on because the value has no terminating zero.
std::string zone_mark(const std::filesystem::path& path) {
  char buffer[64];
  ssize_t n = getxattr(path.c_str(), "user.Zone.Identifier", buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// Leaves exactly one byte in the file, replacing earlier content; the folder must exist.
void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

// A real file that runs a hook before its sync.
class HookedFile : public platform::OutputFile {
 public:
  HookedFile(std::unique_ptr<platform::OutputFile> real, std::function<void()> before_sync)
      : real_(std::move(real)), before_sync_(std::move(before_sync)) {}
  Result<void> write(std::string_view bytes) override { return real_->write(bytes); }
  Result<void> sync() override {
    // The exchange empties the hook before calling it, so it runs once even if sync is called
    // again.
    if (before_sync_) std::exchange(before_sync_, nullptr)();
    return real_->sync();
  }
  Result<void> reset() override { return real_->reset(); }

 private:
  std::unique_ptr<platform::OutputFile> real_;
  std::function<void()> before_sync_;
};

// Passes every call to the real file system unless told otherwise.
class ScriptedFiles : public platform::FileSystem {
 public:
  std::shared_ptr<platform::FileSystem> real = platform::system_file_system();
  // The refuse flags hold until a test resets them, while the hooks below are used up by their
  // first call.
  bool refuse_zone = false;
  bool refuse_links = false;
  bool refuse_create = false;
  std::function<void(const std::filesystem::path&)> before_create;
  std::function<void()> before_sync;
  std::function<void()> before_link;
  std::vector<std::filesystem::path> created;

  Result<void> create_directories(const std::filesystem::path& dir) override {
    return real->create_directories(dir);
  }
  Result<std::unique_ptr<platform::OutputFile>> create_new(const std::filesystem::path& path) override {
    // Noted before anything can refuse, so created counts attempts, not files.
    created.push_back(path);
    if (refuse_create) return fail("refused");
    // Runs right before the real creation, which lets a test occupy the name at the last moment.
    if (before_create) std::exchange(before_create, nullptr)(path);
    ZX_TRY(auto file, real->create_new(path));
    if (!before_sync) return file;
    // The hook moves into the wrapper, so it belongs to the first file created after it was set;
    // later files come back unwrapped.
    return std::unique_ptr<platform::OutputFile>(
        std::make_unique<HookedFile>(std::move(file), std::exchange(before_sync, nullptr)));
  }
  Result<void> write_zone_identifier(const std::filesystem::path& path, std::string_view bytes) override {
    if (refuse_zone) return fail("Operation not supported");
    return real->write_zone_identifier(path, bytes);
  }
  platform::LinkOutcome hard_link(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // The hook fires at publication, before a refusal is considered, and on the thread that makes
    // the link.
    if (before_link) std::exchange(before_link, nullptr)();
    if (refuse_links) return platform::LinkOutcome::Failed;
    return real->hard_link(from, to);
  }
  void remove(const std::filesystem::path& path) override { real->remove(path); }
};

// A file system of its own kind mounted on the downloads folder, for as long
// as the object lives; needs the right to mount (tests fail without it).
class Mount {
 public:
  // The folder must exist to be mounted on. A failed mount is only noted, so a test has to check
  // mounted() before it relies on it.
  Mount(const std::filesystem::path& at, const char* type, const char* options) : at_(at) {
    std::filesystem::create_directories(at);
    mounted_ = ::mount("none", at.c_str(), type, 0, options) == 0;
  }
  ~Mount() {
    // MNT_DETACH takes the mount out of the tree at once even if a file in it is still open, where
    // a plain unmount would report it busy.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

TEST_F(DownloadTest, CompletesWithEventsRowZoneMarkAndNoTemporaryFile) {
  const std::string body = content(300'000);
  struct Case {
    std::string name;
    std::optional<std::string> digest;
    std::string message;
  } cases[] = {
      {"plain.exe", std::nullopt, "GitHub 未提供校验值"},
      {"checked.exe", "sha256:" + hash::sha256_hex(body), "SHA-256 校验通过"},
      {"strong.exe", [&] {
         hash::Hasher h(hash::Algorithm::Sha512);
         h.update(body);
         return "sha512:" + h.finish_hex();
       }(), "SHA-512 校验通过"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto last = run(serve(c.name, body, c.digest));
    EXPECT_EQ(last["status"], "complete");
    EXPECT_EQ(last["message"], c.message);
    EXPECT_EQ(last["name"], c.name);
    EXPECT_EQ(last["done"], body.size());
    EXPECT_EQ(last["digest"], hash::sha256_hex(body)) << "the SHA-256 even after a SHA-512 check";

    const std::int64_t id = last["id"];
    auto events = handle_->transfers(id);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front()["status"], "downloading");
    EXPECT_EQ(events.front()["done"], 0);
    EXPECT_EQ(events.front()["message"], "");
    // The bound leaves out the last event, which carries the end status.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i]["status"], "downloading");
    EXPECT_EQ(store::to_json(row(id)), last) << "the row matches the last event";

    auto published = downloads_root() / c.name;
    EXPECT_EQ(read_file(published), body);
    EXPECT_EQ(zone_mark(published), std::string("[ZoneTransfer]\r\nZoneId=3\r\n"));
    // 16 bytes for the first line and 10 for the second, each with its CRLF.
    EXPECT_EQ(zone_mark(published).size(), 26u);
  }
  EXPECT_EQ(files(), (std::set<std::string>{"plain.exe", "checked.exe", "strong.exe"}));

  // Keys of the event in the record's order.
  std::vector<std::string> keys;
  // ordered_json keeps the order of insertion; a sorting type would hide a change here. Id 1 is
  // the first transfer of the new library.
  const ordered_json event = handle_->transfers(1).back();
  for (auto it = event.begin(); it != event.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "repo", "name", "size", "done", "status", "message",
                                            "created", "digest"}));
}

TEST_F(DownloadTest, PublishesUnderTheFirstFreeNumberedName) {
  std::filesystem::create_directories(downloads_root());
  touch(downloads_root() / "tool.exe");
  touch(downloads_root() / "tool.tar.gz");
  touch(downloads_root() / "tool (1).exe");

  auto exe = run(serve("tool.exe", "exe body"));
  EXPECT_EQ(exe["status"], "complete");
  // tool.exe and tool (1).exe are taken, so 2 is the first free number.
  EXPECT_EQ(exe["name"], "tool (2).exe");
  EXPECT_EQ(read_file(downloads_root() / "tool (2).exe"), "exe body");
  EXPECT_EQ(row(exe["id"]).name, "tool (2).exe");

  auto tar = run(serve("tool.tar.gz", "tar body"));
  // The number goes before the last dot alone, so .tar stays with the stem.
  EXPECT_EQ(tar["name"], "tool.tar (1).gz");
  EXPECT_EQ(read_file(downloads_root() / "tool.tar (1).gz"), "tar body");

  // The path kept in the row is the published file's.
  auto store = must(lock_state(state_->store));
  // The store lock taken above lasts to the end of the test, so both downloads had to finish
  // before it.
  std::string path;
  ASSERT_TRUE(store->connection.query("SELECT path FROM transfers WHERE id=?1", {exe["id"].get<std::int64_t>()},
                                        [&](const store::Row& r) -> Result<void> {
                                          path = r.text(0).value();
                                          return {};
                                        }));
  EXPECT_EQ(path, (downloads_root() / "tool (2).exe").string());
}

TEST_F(DownloadTest, ThousandTakenNamesFail) {
  std::filesystem::create_directories(downloads_root());
  touch(downloads_root() / "tool.exe");
  // Together with the plain name this takes 1000 names. Number 1000 is still free, so the search
  // must give up before it.
  for (int k = 1; k <= 999; ++k) touch(downloads_root() / ("tool (" + std::to_string(k) + ").exe"));
  auto last = run(serve("tool.exe", "body"));
  EXPECT_EQ(last["status"], "failed");
  EXPECT_EQ(last["message"], "同名文件过多");
  EXPECT_EQ(files().size(), 1000u) << "no temporary file is left";
}

TEST_F(DownloadTest, NameWithoutDotIsDownloadedAndVerifiedThenRefused) {
  const std::string body = content(1000);
  auto last = run(serve("tool", body, sha256_digest(body)));
  EXPECT_EQ(last["status"], "failed");
  EXPECT_EQ(last["message"], "文件名无效");
  // All 1000 bytes were fetched first: the name is refused at publishing, after the digest check.
  EXPECT_EQ(last["done"], 1000);
  EXPECT_TRUE(files().empty());
}

// A release answer's name never reaches outside the downloads folder.
TEST_F(DownloadTest, NameThatIsNotOneFileNameIsRefused) {
  const std::string body = content(1000);
  // Joining a folder with an absolute path drops the folder, so such a name would point outside by
  // itself.
  const std::string absolute = (dir_.path() / "abs.exe").string();
  // The length 8 is given because the literal alone would end at the zero byte and yield just
  // "nul".
  for (const std::string& name : {std::string("../escape.exe"), absolute, std::string("sub/inner.exe"),
                                  std::string("nul\0.exe", 8)}) {
    SCOPED_TRACE(name);
    // One fixed address serves all rounds, so the name in the answer is the single thing that
    // varies.
    server_.route("GET", kWeb, "/Acme/app/releases/download/v1/payload",
                  Reply::ok(body, "application/octet-stream"));
    auto last = run(release::Asset{name, body.size(), sha256_digest(body), release_url("payload")});
    EXPECT_EQ(last["status"], "failed");
    EXPECT_EQ(last["message"], "文件名无效");
    EXPECT_TRUE(files().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(downloads_root().parent_path() / "escape.exe"));
  EXPECT_FALSE(std::filesystem::exists(absolute));
}

TEST_F(DownloadTest, SourceAndCheckFailuresEndTheTransferCleanly) {
  const std::string body = content(5000);
  auto truncated = [&] {
    Reply r = Reply::ok(body.substr(0, 2000), "application/octet-stream");
    r.content_length = body.size();  // the connection drops before the rest
    r.end = Reply::End::close;
    return r;
  };
  // shorter.exe ends in good order one byte early and is judged by size, while dropped.exe
  // announces 5000 bytes and breaks off after 2000, so the connection is blamed. tampered.exe has
  // the right size and fails at the digest.
  struct Case {
    std::string name;
    Reply reply;
    std::optional<std::string> digest;
    std::string message;
  } cases[] = {
      {"missing.exe", Reply::status_only(404), std::nullopt, "下载失败（HTTP 404）"},
      {"longer.exe", Reply::ok(body + "!", "application/octet-stream"), std::nullopt, "下载文件超出预期大小"},
      {"shorter.exe", Reply::ok(body.substr(1), "application/octet-stream"), std::nullopt, "文件不完整，请重新下载"},
      {"tampered.exe", Reply::ok(body, "application/octet-stream"), sha256_digest(body + "x"),
       "文件校验值与发布记录不一致，已丢弃临时文件"},
      {"dropped.exe", truncated(), std::nullopt, "网络连接中断，请重试"},
      {"moved.exe", Reply::redirect(302, "https://127.0.0.1/elsewhere"), std::nullopt,
       "无法连接下载源，请检查网络后重试"},  // a redirect the client refuses
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("GET", kWeb, path_of(c.name), c.reply);
    auto last = run(release::Asset{c.name, body.size(), c.digest, release_url(c.name)});
    EXPECT_EQ(last["status"], "failed");
    EXPECT_EQ(last["message"], c.message);
    EXPECT_EQ(last["digest"], "");
    EXPECT_EQ(store::to_json(row(last["id"])), last);
    EXPECT_TRUE(files().empty()) << "no temporary and no published file";
  }

  // An address nothing answers at.
  auto last = run(release::Asset{"gone.exe", 10, std::nullopt, "https://127.0.0.1:1/gone.exe"});
  EXPECT_EQ(last["message"], "无法连接下载源，请检查网络后重试");
  // An address that cannot be read gets the same text as a host that does not answer.
  auto bad = run(release::Asset{"bad.exe", 10, std::nullopt, "not an address"});
  EXPECT_EQ(bad["message"], "无法连接下载源，请检查网络后重试");
}

// Bytes a server sends past the size it declared stay with that download's
// connection; the next download from the same host gets an answer of its own.
TEST_F(DownloadTest, MoreThanTheDeclaredSizeDoesNotReachTheNextDownload) {
  const std::string body = content(5000);
  struct Case {
    std::string name;
    Reply reply;
  } cases[] = {
      {"at-once.exe", Reply{.body = {{body + "<html>extra</html>"}}, .content_length = body.size()}},
      {"a-moment-later.exe", Reply{.body = {{body}, {"<html>extra</html>", 30ms}}, .content_length = body.size()}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("GET", kWeb, path_of(c.name), c.reply);
    // The first 5000 bytes are the declared body, so the digest fits and the surplus does not fail
    // the download.
    auto first = run(release::Asset{c.name, body.size(), sha256_digest(body), release_url(c.name)});
    EXPECT_EQ(first["status"], "complete");
    std::this_thread::sleep_for(100ms);  // the extra bytes have arrived
    // Asks the same host again, where a reused connection would still hold the surplus at the
    // front of the next answer.
    auto next = run(serve("next-" + c.name, body, sha256_digest(body)));
    EXPECT_EQ(next["status"], "complete") << next["message"];
  }
}

// A release file's address is requested as the URL reader writes it, so a
// literal space in it goes out as %20, directly and through the mirror.
TEST_F(DownloadTest, AddressWithASpaceIsRequestedEncoded) {
  const std::string body = content(3000);
  const std::string name = "App Setup 1.0.exe";
  const std::string encoded = "https://github.com/Acme/app/releases/download/v1/App%20Setup%201.0.exe";
  const std::string mirror = state_->settings.hosts.mirror_host;
  server_.route("GET", kWeb, path_of("App%20Setup%201.0.exe"), Reply::ok(body, "application/octet-stream"));
  // The mirror's path is a slash followed by the whole encoded GitHub address.
  server_.route("GET", mirror, "/" + encoded, Reply::ok(body, "application/octet-stream"));
  for (Source source : {Source::Github, Source::Mirror}) {
    SCOPED_TRACE(source == Source::Github ? "github" : "mirror");
    auto last = run(release::Asset{name, body.size(), sha256_digest(body), release_url(name)}, source);
    EXPECT_EQ(last["status"], "complete") << last["message"];
    EXPECT_TRUE(files().contains(name));
    // Left in place, the file would make the second round publish as "App Setup 1.0 (1).exe", and
    // the check for the name would pass on the old one.
    std::filesystem::remove(downloads_root() / name);
  }
  EXPECT_EQ(server_.count("GET", kWeb, path_of("App%20Setup%201.0.exe")), 1u);
  EXPECT_EQ(server_.count("GET", mirror, "/" + encoded), 1u);
}

TEST_F(DownloadTest, FolderWithoutZoneMarksOrHardLinks) {
  auto files_double = std::make_shared<ScriptedFiles>();
  manager().files = files_double;

  files_double->refuse_zone = true;
  auto unmarked = run(serve("a.exe", "aaaa"));
  EXPECT_EQ(unmarked["status"], "failed");
  EXPECT_EQ(unmarked["message"], "无法标记网络文件，请确认下载目录支持 NTFS 文件流");
  EXPECT_TRUE(files().empty());

  // One refusal at a time, so each message can be traced to its step.
  files_double->refuse_zone = false;
  files_double->refuse_links = true;
  auto unlinked = run(serve("b.exe", "bbbb"));
  EXPECT_EQ(unlinked["message"], "无法保存，请确认下载文件夹支持硬链接并且有写入权限");
  EXPECT_TRUE(files().empty());

  files_double->refuse_links = false;
  files_double->refuse_create = true;
  auto uncreated = run(serve("c.exe", "cccc"));
  EXPECT_EQ(uncreated["message"], "无法新建临时文件");
  EXPECT_EQ(uncreated["status"], "failed");
}

TEST_F(DownloadTest, RealFileSystemsWithoutUserAttributesOrSpace) {
  {
    Mount ramfs(downloads_root(), "ramfs", "");  // no user extended attributes
    ASSERT_TRUE(ramfs.mounted()) << "cannot mount a ramfs here (needs root)";
    auto last = run(serve("a.exe", "aaaa"));
    EXPECT_EQ(last["message"], "无法标记网络文件，请确认下载目录支持 NTFS 文件流");
    // Looked at while the mount is still there; afterwards the folder underneath would show.
    EXPECT_TRUE(files().empty());
  }
  {
    // The ramfs was unmounted at the end of its block. 256 KiB hold an eighth of the 2 MiB body,
    // so writing fails midway.
    Mount small(downloads_root(), "tmpfs", "size=256k");
    ASSERT_TRUE(small.mounted());
    auto last = run(serve("big.exe", content(2 * 1024 * 1024)));
    EXPECT_EQ(last["status"], "failed");
    EXPECT_EQ(last["message"], "无法写入文件，请检查剩余空间");
    EXPECT_TRUE(files().empty()) << "the partial file is removed";
  }
}

TEST_F(DownloadTest, TwoAtATimeFirstComeFirstServedAndCancellableInEachPhase) {
  const std::string body = content(4000);
  // Sends 100 of 4000 bytes and then nothing, so the transfer keeps its permit until it is
  // cancelled.
  auto hanging = [&](const std::string& name) {
    Reply r = Reply::ok(body.substr(0, 100), "application/octet-stream");
    r.content_length = body.size();
    r.end = Reply::End::hang;
    server_.route("GET", kWeb, path_of(name), r);
    return release::Asset{name, body.size(), std::nullopt, release_url(name)};
  };
  auto receiving = [&](std::int64_t id) {
    handle_->wait_for_status(id, "downloading");
  };
  auto wait_for_waiter = [&] {
    // A waiting transfer sends no event, so the queue's own count is polled, for up to 5000 rounds
    // of at least 1 ms.
    for (int i = 0; i < 5000 && manager().permits.waiters() < 1; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(manager().permits.waiters(), 1u);
  };

  // The cache keeps one entry per repository, so three repositories keep the three files confirmed
  // side by side.
  confirm({hanging("one.exe")}, "Acme/app");
  confirm({hanging("two.exe")}, "Acme/third");
  confirm({serve("three.exe", body)}, "Acme/other");
  auto one = start("one.exe", Source::Github, "Acme/app").value();
  auto two = start("two.exe", Source::Github, "Acme/third").value();
  // Both must hold a permit before the third starts, or it could get one itself.
  receiving(one.id);
  receiving(two.id);

  // Third in line: answered queued, and silent while it waits.
  auto third = start("three.exe", Source::Github, "Acme/other").value();
  EXPECT_EQ(third.status, store::TransferStatus::queued);
  EXPECT_EQ(third.done, 0u);
  EXPECT_EQ(third.message, "");
  wait_for_waiter();
  EXPECT_TRUE(handle_->transfers(third.id).empty());
  EXPECT_EQ(row(third.id).status, store::TransferStatus::queued);

  // Cancel while fetching: the waiting one moves up.
  ASSERT_TRUE(download::cancel_download(manager(), one.id));
  auto cancelled = handle_->wait_for_end(one.id);
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["message"], "已取消");
  EXPECT_EQ(store::to_json(row(one.id)), cancelled);
  // two.exe still hangs on its permit, so the third can only have got the one that was freed.
  EXPECT_EQ(handle_->wait_for_end(third.id)["status"], "complete");

  // Cancel while waiting: never reported as downloading.
  confirm({hanging("five.exe")}, "Acme/app");
  auto five = start("five.exe", Source::Github, "Acme/app").value();
  // Takes the free permit, so that four.exe has to wait.
  receiving(five.id);
  confirm({serve("four.exe", body)}, "Acme/other");
  auto four = start("four.exe", Source::Github, "Acme/other").value();
  wait_for_waiter();
  ASSERT_TRUE(download::cancel_download(manager(), four.id));
  auto ended = handle_->wait_for_end(four.id);
  EXPECT_EQ(ended["status"], "cancelled");
  EXPECT_EQ(ended["message"], "已取消");
  EXPECT_EQ(handle_->transfers(four.id).size(), 1u) << "only the final event";
  EXPECT_EQ(store::to_json(row(four.id)), ended);
  // It was cancelled before its turn, so no request went out.
  EXPECT_EQ(server_.count("GET", kWeb, path_of("four.exe")), 0u);

  // Cancelling what has no entry changes nothing.
  EXPECT_TRUE(download::cancel_download(manager(), 9999));
  // A finished transfer has no entry left; the cancel succeeds and the row stays complete.
  EXPECT_TRUE(download::cancel_download(manager(), third.id));
  EXPECT_EQ(row(third.id).status, store::TransferStatus::complete);
}

TEST_F(DownloadTest, TemporaryFileIsNamedByProcessIdAndCreatedAsNewFile) {
  auto files_double = std::make_shared<ScriptedFiles>();
  manager().files = files_double;
  auto done = run(serve("a.exe", "aaaa"));
  ASSERT_EQ(done["status"], "complete");
  ASSERT_EQ(files_double->created.size(), 1u);
  // The same form that remove_interrupted_part_files looks for, so a change to the name has to be
  // made on both sides.
  const std::string expected = ".zarnix-" + std::to_string(platform::current_process_id()) + "-" +
                               std::to_string(done["id"].get<std::int64_t>()) + "-" +
                               std::to_string(done["created"].get<std::int64_t>()) + ".part";
  EXPECT_EQ(files_double->created[0], downloads_root() / expected);

  // A file already under that name is neither written nor removed.
  files_double->before_create = [](const std::filesystem::path& path) { touch(path); };
  // The hook has put a file under the name, and create_new must refuse it rather than open it.
  auto taken = run(serve("b.exe", "bbbb"));
  EXPECT_EQ(taken["status"], "failed");
  EXPECT_EQ(taken["message"], "无法新建临时文件");
  ASSERT_EQ(files_double->created.size(), 2u);
  EXPECT_EQ(read_file(files_double->created[1]), "x");
  EXPECT_EQ(files(), (std::set<std::string>{"a.exe", files_double->created[1].filename().string()}));
}

// The stream has read the whole body but is still fetching (syncing, checking)
// when the cancel comes: the cancel wins and nothing is published.
TEST_F(DownloadTest, CancelDuringTheFinalSyncEndsCancelled) {
  auto files_double = std::make_shared<ScriptedFiles>();
  manager().files = files_double;
  // Runs on the download's own thread, inside the sync. The digest is right and the body complete,
  // so nothing but the cancel can stop the transfer.
  files_double->before_sync = [&] {
    std::vector<std::int64_t> ids;
    // The lock lasts for the if alone and is gone before cancel_download, which has to look the id
    // up.
    if (auto running = lock_state(manager().running))
      for (auto& [id, handle] : **running) ids.push_back(id);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(download::cancel_download(manager(), ids[0]));
  };
  const std::string body = content(5000);
  auto last = run(serve("synced.exe", body, sha256_digest(body)));
  EXPECT_EQ(last["status"], "cancelled");
  EXPECT_EQ(last["message"], "已取消");
  EXPECT_EQ(store::to_json(row(last["id"])), last);
  EXPECT_TRUE(files().empty());
}

TEST_F(DownloadTest, CancelWhilePublishingHasNoEffect) {
  auto files_double = std::make_shared<ScriptedFiles>();
  manager().files = files_double;
  // Once the link is being made the cancel comes too late: it still reports success, but the file
  // is published and the transfer completes.
  files_double->before_link = [&] {
    std::vector<std::int64_t> ids;
    if (auto running = lock_state(manager().running))
      for (auto& [id, handle] : **running) ids.push_back(id);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(download::cancel_download(manager(), ids[0]));
  };
  confirm({serve("late.exe", "late body")});
  auto t = start("late.exe").value();
  auto last = handle_->wait_for_end(t.id);
  EXPECT_EQ(last["status"], "complete");
  EXPECT_EQ(files(), (std::set<std::string>{"late.exe"}));
}

TEST_F(DownloadTest, MirrorLabelOnEveryFinalMessage) {
  const std::string mirror = state_->settings.hosts.mirror_host;
  const std::string body = content(2000);
  const std::string digest = sha256_digest(body);
  auto mirrored_path = [&](const std::string& name) { return "/" + release_url(name); };

  server_.route("GET", mirror, mirrored_path("m.exe"), Reply::ok(body, "application/octet-stream"));
  confirm({{"m.exe", body.size(), digest, release_url("m.exe")}});
  auto queued = start("m.exe", Source::Mirror).value();
  EXPECT_EQ(queued.status, store::TransferStatus::queued);
  // While a transfer is queued or running the mirror is the whole message; at the end it becomes a
  // prefix to the result.
  EXPECT_EQ(queued.message, "第三方镜像 " + mirror);
  auto done = handle_->wait_for_end(queued.id);
  EXPECT_EQ(done["status"], "complete");
  EXPECT_EQ(done["message"], mirror + " 镜像 · SHA-256 校验通过");
  auto first = handle_->transfers(queued.id).front();
  EXPECT_EQ(first["status"], "downloading");
  EXPECT_EQ(first["message"], "第三方镜像 " + mirror);
  EXPECT_EQ(server_.count("GET", kWeb, path_of("m.exe")), 0u) << "GitHub itself is not asked";

  server_.route("GET", mirror, mirrored_path("gone.exe"), Reply::status_only(404));
  confirm({{"gone.exe", body.size(), digest, release_url("gone.exe")}});
  auto failed = handle_->wait_for_end(start("gone.exe", Source::Mirror).value().id);
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_EQ(failed["message"], mirror + " 镜像 · 下载失败（HTTP 404）");

  Reply stall = Reply::ok(body.substr(0, 10), "application/octet-stream");
  stall.content_length = body.size();
  stall.end = Reply::End::hang;
  server_.route("GET", mirror, mirrored_path("slow.exe"), stall);
  confirm({{"slow.exe", body.size(), digest, release_url("slow.exe")}});
  auto slow = start("slow.exe", Source::Mirror).value();
  // Without this wait the cancel could meet the transfer while still queued, which is another
  // path.
  handle_->wait_for(slow.id, [](const ordered_json& t) { return t["status"] == "downloading"; });
  ASSERT_TRUE(download::cancel_download(manager(), slow.id));
  auto cancelled = handle_->wait_for_end(slow.id);
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["message"], mirror + " 镜像 · 已取消");
  EXPECT_EQ(store::to_json(row(slow.id)), cancelled);
}

TEST_F(DownloadTest, FinalRowUpdateFailureIsReportedInTheLastEvent) {
  auto files_double = std::make_shared<ScriptedFiles>();
  manager().files = files_double;
  // By this point the row was queued and marked as downloading, so the drop hits the final update
  // alone.
  files_double->before_link = [&] {
    auto store = lock_state(state_->store);  // on the download's thread: no exception here
    ASSERT_TRUE(store) << store.error().text;
    ASSERT_TRUE((*store)->connection.execute("DROP TABLE transfers", {}));
  };
  auto last = run(serve("x.exe", "body"));
  // The file is already published, so the status stays complete and only the message tells of the
  // lost record.
  EXPECT_EQ(last["status"], "complete");
  EXPECT_EQ(last["message"], "记录保存失败，no such table: transfers");
}

TEST_F(DownloadTest, StartRowUpdateFailureEndsTheTransfer) {
  confirm({serve("x.exe", "body")});
  // Poison the store after the row was queued, before the worker's first update.
  {
    auto blocked = manager().permits.try_acquire();  // hold one permit...
    auto blocked2 = manager().permits.try_acquire();  // ...and the other
    ASSERT_TRUE(blocked && blocked2);
    // With both permits held the row is written but the worker waits, which leaves time to spoil
    // the store.
    auto t = start("x.exe").value();
    try {
      auto store = lock_state(state_->store);
      // Unwinding destroys the lock while an exception is in flight, and from then on lock_state
      // gives an error instead of the store.
      throw std::runtime_error("holder ends abnormally");
    } catch (const std::runtime_error&) {
    }
    // One permit is enough to let the worker go on to its first row update.
    blocked.reset();
    auto last = handle_->wait_for_end(t.id);
    // Checked by events and files, as the store can no longer be locked to read the row.
    EXPECT_EQ(last["status"], "failed");
    EXPECT_EQ(last["message"], "记录保存失败，数据暂时不可用");
    EXPECT_EQ(handle_->transfers(t.id).size(), 1u) << "no start event without the row update";
    EXPECT_TRUE(files().empty());
  }
}

TEST_F(DownloadTest, InterruptedRunLeavesARowTheNextStartMarksFailed) {
  auto earlier = run(serve("kept.exe", "kept"));
  ASSERT_EQ(earlier["status"], "complete");

  // Three of 100 bytes, then silence, so the row stays at downloading.
  Reply stall = Reply::ok("abc", "application/octet-stream");
  stall.content_length = 100;
  stall.end = Reply::End::hang;
  server_.route("GET", kWeb, path_of("cut.exe"), stall);
  confirm({{"cut.exe", 100, std::nullopt, release_url("cut.exe")}});
  auto cut = start("cut.exe").value();
  handle_->wait_for(cut.id, [](const ordered_json& t) { return t["status"] == "downloading"; });

  // The next start opens the same library while this one is still "running".
  auto next = build_app_state(dir_.db(), downloads_root(), nullptr, AppServices{server_.settings(), desktop_});
  ASSERT_TRUE(next) << next.error().text;
  auto store = must(lock_state((*next)->store));
  auto listed = store::list_transfers(*store).value();
  // The later transfer comes first: index 0 is cut.exe, whose row still said downloading, and the
  // finished one at index 1 is left as it was.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].status, store::TransferStatus::failed);
  EXPECT_EQ(listed[0].message, "上次下载已中断，请重试");
  EXPECT_EQ(listed[1].status, store::TransferStatus::complete);
  EXPECT_EQ(listed[1].digest, earlier["digest"]);
  EXPECT_TRUE(files().contains("kept.exe"));
}

}  // namespace
}  // namespace zarnix::testing
