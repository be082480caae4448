/*
 * Checks that one start of a program becomes the holder and that later starts pass it their
 * arguments and folder. acquire_instance settles the role through a lock file and talks over a
 * Unix socket, both in the folder named by the options. Each test uses its own temporary folder,
 * so real instances and other tests stay out of the way. Messages reach the holder through a
 * callback, which Inbox collects under a mutex and the test waits for. The remaining tests cover
 * holders that are silent or gone, malformed callers, and the choice of the folder.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

namespace zarnix::platform {
namespace {

using namespace std::chrono_literals;

// Declared first in the tests that use it, so the folder is removed only after the guards working
// in it are gone.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zx-guard-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Collects what later starts sent to the holder.
struct Inbox {
  // Guards messages while the callback adds to them and wait_for_count looks at their number.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<InstanceMessage> messages;

  // The callback keeps a pointer to this Inbox, so the Inbox must outlive the guard it is given
  // to. The tests declare it before the guard for that reason.
  InstanceGuard::OnMessage sink() {
    return [this](InstanceMessage m) {
      std::lock_guard lock(mutex);
      messages.push_back(std::move(m));
      changed.notify_all();
    };
  }
  // Waits for at least n messages, so a test that wants an exact number checks the size
  // afterwards. Returns false when 30 seconds pass first.
  bool wait_for_count(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return messages.size() >= n; });
  }
};

// The name becomes app.test.lock and app.test.sock in the folder. Two calls with the same folder
// therefore compete for the same lock.
GuardOptions options_in(const TempDir& dir, std::chrono::milliseconds timeout = 1000ms) {
  return GuardOptions{dir.path(), "app.test", timeout};
}

TEST(SingleInstance, LaterStartHandsItsArgumentsAndFolderToTheFirst) {
  TempDir dir;
  Inbox inbox;
  auto first = acquire_instance(options_in(dir), {{"zarnix"}, "/"}, inbox.sink());
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->role, InstanceRole::First);
  ASSERT_TRUE(first->guard);

  // Spaces, an empty last argument and text outside ASCII must all arrive unchanged.
  InstanceMessage second{{"zarnix", "--flag", "带 空格 的参数", ""}, "/home/用户/工作"};
  // The later start's own callback must stay unused; FAIL reports it if a message lands there.
  auto later = acquire_instance(options_in(dir), second, [](InstanceMessage) { FAIL(); });
  ASSERT_TRUE(later) << later.error().text;
  EXPECT_EQ(later->role, InstanceRole::Later);
  EXPECT_FALSE(later->guard);

  ASSERT_TRUE(inbox.wait_for_count(1));
  EXPECT_EQ(inbox.messages[0].args, second.args);
  EXPECT_EQ(inbox.messages[0].cwd, second.cwd);

  // Every later start reaches the holder, not only the first one.
  ASSERT_TRUE(acquire_instance(options_in(dir), {{"zarnix"}, "/tmp"}, nullptr));
  ASSERT_TRUE(inbox.wait_for_count(2));
  EXPECT_EQ(inbox.messages[1].cwd, "/tmp");
}

TEST(SingleInstance, LaterStartEndsWhenTheHolderCannotBeReachedOrStaysSilent) {
  TempDir dir;
  const auto lock_path = dir.path() / "app.test.lock";
  const auto socket_path = dir.path() / "app.test.sock";
  // A holder that took the lock but never listens.
  int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
  // flock belongs to the open file description, so this lock shuts out acquire_instance's own open
  // of the file even within one process.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  auto unreachable = acquire_instance(options_in(dir, 30ms), {{"zarnix"}, "/"}, nullptr);
  ASSERT_TRUE(unreachable);
  EXPECT_EQ(unreachable->role, InstanceRole::Later);

  // A holder that listens but never reads nor answers.
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections for a listening socket without any accept. The later start
  // can therefore connect, and only the missing answer makes it give up after 30 ms. It still ends
  // as Later, because the lock is held.
  ASSERT_EQ(::listen(listener, 4), 0);
  auto silent = acquire_instance(options_in(dir, 30ms), {{"zarnix"}, "/"}, nullptr);
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->role, InstanceRole::Later);
  ::close(listener);
  ::close(lock);
}

TEST(SingleInstance, EndedHolderLeavesTheWayFreeEvenWithAStaleSocketFile) {
  TempDir dir;
  Inbox inbox;
  {
    auto first = acquire_instance(options_in(dir), {{"zarnix"}, "/"}, nullptr);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->role, InstanceRole::First);
  }
  // Letting the guard go removes the socket file as well as freeing the lock.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "app.test.sock"));
  // A holder that crashed leaves its socket file behind.
  std::ofstream(dir.path() / "app.test.sock") << "stale";

  // Binding to a path that already exists fails, so becoming First here requires the leftover to
  // be cleared. The next start then proves that the new holder really listens.
  auto next = acquire_instance(options_in(dir), {{"zarnix"}, "/"}, inbox.sink());
  ASSERT_TRUE(next) << next.error().text;
  EXPECT_EQ(next->role, InstanceRole::First);
  ASSERT_TRUE(acquire_instance(options_in(dir), {{"zarnix", "again"}, "/"}, nullptr));
  ASSERT_TRUE(inbox.wait_for_count(1));
  EXPECT_EQ(inbox.messages[0].args.back(), "again");
}

TEST(SingleInstance, HolderIgnoresMalformedCallersAndKeepsServing) {
  TempDir dir;
  Inbox inbox;
  auto first = acquire_instance(options_in(dir, 50ms), {{"zarnix"}, "/"}, inbox.sink());
  ASSERT_TRUE(first);

  auto send_raw = [&](const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (dir.path() / "app.test.sock").c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (!bytes.empty()) {
      // MSG_NOSIGNAL turns a connection closed by the holder into an error instead of a SIGPIPE
      // that would end the test program. A partial send is enough, so only a positive count is
      // asked for.
      ASSERT_GT(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), 0);
    }
    ::close(fd);
  };
  send_raw("not json\n");
  // Valid JSON, but the arguments are numbers instead of strings; the next line lacks the folder.
  send_raw("{\"args\": [1, 2], \"cwd\": \"/\"}\n");
  send_raw("{\"args\": [\"x\"]}\n");
  send_raw("");                                 // connects and leaves
  send_raw(std::string(100 * 1024, 'a'));       // never ends its line

  ASSERT_TRUE(acquire_instance(options_in(dir), {{"zarnix", "good"}, "/"}, nullptr));
  ASSERT_TRUE(inbox.wait_for_count(1));
  // An accepted malformed message would raise the count above one.
  EXPECT_EQ(inbox.messages.size(), 1u);
  EXPECT_EQ(inbox.messages[0].args.back(), "good");
}

TEST(SingleInstance, FallbackFolderIsPrivateAndOurs) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because changing the environment can invalidate the pointer from getenv. Afterwards
  // saved only tells whether the variable was set.
  std::string restore = saved ? saved : "";
  const std::string name = "zx-guard-test-" + std::to_string(::getpid());
  // Process 77 of user 1000 expects "/tmp/zx-guard-test-77-1000".
  const std::filesystem::path expected = "/tmp/" + name + "-" + std::to_string(::getuid());

  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  auto xdg = instance_dir(name);
  ASSERT_TRUE(xdg);
  // The runtime folder is used as it stands, without the program's name added.
  EXPECT_EQ(*xdg, "/run/user/4242");

  ::unsetenv("XDG_RUNTIME_DIR");
  auto made = instance_dir(name);
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_EQ(*made, expected);
  struct stat st{};
  ASSERT_EQ(::stat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder others may enter is refused rather than used.
  ::chmod(expected.c_str(), 0755);
  EXPECT_FALSE(instance_dir(name));
  // Cleared so that the link can take the same path.
  std::filesystem::remove(expected);
  // So is a link planted where the folder should be.
  std::filesystem::create_directory_symlink("/tmp", expected);
  EXPECT_FALSE(instance_dir(name));
  std::filesystem::remove(expected);

  if (saved) ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

TEST(SingleInstance, CurrentMessageNamesThisProgramAndFolder) {
  auto m = current_instance_message();
  ASSERT_FALSE(m.args.empty());
  // Holds only while the test program's file name contains "platform_tests".
  EXPECT_NE(m.args[0].find("platform_tests"), std::string::npos);
  EXPECT_EQ(m.cwd, std::filesystem::current_path().string());
}

}  // namespace
}  // namespace zarnix::platform
