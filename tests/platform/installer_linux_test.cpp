/*
 * Takes installer files through opening, capturing and starting, with shell scripts playing the
 * installers. InstallerImage::open accepts or refuses a path, capture reads the bytes and passes
 * them on in pieces, and start_installer runs what was captured and waits for a result. Capture
 * has to come before the start. A running installer reports that it is ready through a datagram
 * socket in Linux's abstract namespace, so the tests agree on a fresh name for each start. The
 * outcomes tell apart a signal, an exit without one, a time limit, a name already taken and a
 * start that failed.
 */
#include "platform/installer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "support/fake_installer.h"
#include "support/store_fixture.h"

namespace zarnix::platform {
namespace {

using namespace std::chrono_literals;
using testing::Installer;

// The process id separates test programs running at once and the counter separates calls: process
// 412 gets "ZarnixUpdateReady-test-412-0", then "ZarnixUpdateReady-test-412-1". A repeated name
// could be refused as in use.
std::string signal_name() {
  static int counter = 0;
  return "ZarnixUpdateReady-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// A missing file reads as an empty string, so a script that did not run shows up as a failed
// comparison.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class InstallerImageTest : public ::testing::Test {
 protected:
  // Sets no execute permission; a test that starts such a file adds it before opening the image.
  std::filesystem::path file(const std::string& name, const std::string& content) {
    auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Opens and captures; the captured bytes as fed.
  std::string captured(InstallerImage& image) {
    std::string fed;
    auto n = image.capture([&](std::string_view piece) { fed += piece; });
    EXPECT_TRUE(n);
    // The returned count must match the bytes fed. A failed capture counts as 0 here and has
    // already been reported by the line above.
    EXPECT_EQ(n.value_or(0), fed.size());
    return fed;
  }
  // Starts the image and waits (the limit is generous: these installers end on their own).
  HandOver start(const InstallerImage& image, const std::filesystem::path& path,
                 const std::string& name, std::chrono::milliseconds limit = 20s) {
    // HandOverOutcomes finds these two arguments again, one per line, in the file the fake
    // installer writes.
    return start_installer(image, path, {"/S", "/ZARNIXUPDATE=0"}, name, limit);
  }
  zarnix::testing::ScratchDir dir_;
};

// A file of many read pieces: what is fed and what the started copy holds
// are the file's bytes, in order. The script copies the image it was started
// from and exits before reaching the filler lines.
TEST_F(InstallerImageTest, LargeFileIsFedAndCopiedWhole) {
  auto out = dir_.path() / "copy.out";
  // In a script $0 is the path the shell was given, so cat copies the started file itself. Exit
  // code 3 shows that a nonzero code still counts as exited.
  std::string content = "#!/bin/sh\ncat \"$0\" > '" + out.string() + "'\nexit 3\n";
  for (int i = 0; content.size() < (9u << 20) + 123; ++i) content += "# filler line " + std::to_string(i) + "\n";
  auto path = file("large.exe", content);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  auto image = InstallerImage::open(path);
  ASSERT_TRUE(image);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing more than nine megabytes.
  EXPECT_TRUE(captured(*image) == content);
  EXPECT_EQ(start(*image, path, signal_name()), HandOver::exited);
  EXPECT_TRUE(read_text(out) == content);
}

TEST_F(InstallerImageTest, OpensOnlyRegularFilesAndNeverThroughALink) {
  auto regular = file("setup.exe", "0123456789");
  std::filesystem::create_symlink(regular, dir_.path() / "link.exe");
  std::filesystem::create_directory(dir_.path() / "folder.exe");
  // Opening a FIFO for reading normally blocks until a writer appears, so this case would hang if
  // the open simply waited.
  ASSERT_EQ(::mkfifo((dir_.path() / "fifo.exe").c_str(), 0600), 0);

  auto opened = InstallerImage::open(regular);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), 10u);
  EXPECT_EQ(captured(*opened), "0123456789");

  // The link points at a regular file and is still refused as not_regular, so the kind of the name
  // itself decides, not that of its target.
  struct Case {
    const char* name;
    InstallerImage::OpenEnd end;
  } cases[] = {{"link.exe", InstallerImage::OpenEnd::not_regular},
               {"folder.exe", InstallerImage::OpenEnd::not_regular},
               {"fifo.exe", InstallerImage::OpenEnd::not_regular},
               {"missing.exe", InstallerImage::OpenEnd::missing}};
  for (const auto& c : cases) {
    auto got = InstallerImage::open(dir_.path() / c.name);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.end) << c.name;
  }
}

TEST_F(InstallerImageTest, StartsTheBytesThatWereRead) {
  auto path = dir_.path() / "setup.exe";
  auto out = dir_.path() / "ran";
  std::ofstream(path) << "#!/bin/sh\necho first > '" << out.string() << "'\n";
  ::chmod(path.c_str(), 0755);
  auto image = InstallerImage::open(path);
  ASSERT_TRUE(image);
  std::string bytes = captured(*image);
  // Replaced and removed after it was read: the read bytes still run.
  std::ofstream(path, std::ios::trunc) << "#!/bin/sh\necho second > '" << out.string() << "'\n";
  // The two steps rule out different shortcuts. Truncating rewrites the same inode, so an image
  // that only kept the file open would print "second"; after the removal, starting by path would
  // find nothing.
  std::filesystem::remove(path);
  EXPECT_EQ(start(*image, path, signal_name()), HandOver::exited);
  EXPECT_EQ(read_text(out), "first\n");
}

// A signal decides the outcome even if the installer exits right after it. Only the hanging kind
// gets a short limit, since the others end the wait themselves.
TEST_F(InstallerImageTest, HandOverOutcomes) {
  struct Case {
    const char* what;
    Installer kind;
    std::chrono::milliseconds limit;
    HandOver outcome;
  } cases[] = {
      {"signals", Installer::signals, 20s, HandOver::ready},
      {"signals, then exits", Installer::signals_then_exits, 20s, HandOver::ready},
      {"exits without signalling", Installer::exits, 20s, HandOver::exited},
      {"hangs", Installer::hangs, 300ms, HandOver::timed_out},
  };
  for (const auto& c : cases) {
    // The kind's number in the name gives each round its own script and its own .args file, so no
    // round can read the arguments of an earlier one.
    auto path = dir_.path() / (std::string("setup-") + std::to_string(static_cast<int>(c.kind)) + ".exe");
    // Drawn before the script is written, because the script and start_installer must use the same
    // name.
    std::string name = signal_name();
    testing::write_fake_installer(path, c.kind, name);
    auto image = InstallerImage::open(path);
    ASSERT_TRUE(image) << c.what;
    captured(*image);
    EXPECT_EQ(start(*image, path, name, c.limit), c.outcome) << c.what;
    EXPECT_EQ(read_text(path.string() + ".args"), "/S\n/ZARNIXUPDATE=0\n") << c.what;
    testing::stop_fake_installer(path);
  }
}

// Two refusals on one image: first a start with nothing captured, then, once captured, a start
// whose signal name another socket holds.
TEST_F(InstallerImageTest, ANameInUseIsRefusedAndAnImageMustBeCaptured) {
  auto path = dir_.path() / "setup.exe";
  testing::write_fake_installer(path, Installer::exits);
  auto image = InstallerImage::open(path);
  ASSERT_TRUE(image);
  EXPECT_EQ(start(*image, path, signal_name()), HandOver::failed) << "nothing captured yet";
  captured(*image);

  std::string name = signal_name();
  int holder = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name begins after a zero byte, so sun_path[0] stays 0 and the text is copied from
  // index 1.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // The length ends exactly with the name. Every byte within the length belongs to an abstract
  // name, so passing sizeof address would bind a different, zero-padded one.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
            0);
  EXPECT_EQ(start(*image, path, name), HandOver::name_in_use);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".args")) << "not started";
  ::close(holder);
}

// The installer hangs and sends nothing, so the stranger's datagram is the only thing that could
// turn the outcome into ready.
TEST_F(InstallerImageTest, SignalsFromOtherUsersDoNotCount) {
  ASSERT_EQ(::getuid(), 0u) << "needs root to send as another user";
  auto path = dir_.path() / "setup.exe";
  testing::write_fake_installer(path, Installer::hangs);
  auto image = InstallerImage::open(path);
  ASSERT_TRUE(image);
  captured(*image);
  std::string name = signal_name();
  auto send_as = [name](uid_t uid) {
    pid_t child = ::fork();
    // The child leaves through _exit on each path, so it runs neither the parent's destructors nor
    // the rest of the tests. Code 1 means the user change failed, 2 that no datagram got through.
    if (child == 0) {
      if (uid != 0 && ::setuid(uid) != 0) ::_exit(1);
      int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      // Retries until the signal exists.
      for (int i = 0; i < 500; ++i) {
        // Sending fails until start_installer has bound the name. 500 tries of 10 ms give about
        // five seconds, well beyond the 1500 ms limit of the start.
        if (::sendto(s, "1", 1, 0, reinterpret_cast<sockaddr*>(&address), length) == 1) ::_exit(0);
        ::usleep(10'000);
      }
      ::_exit(2);
    }
    return child;
  };
  // Forked first because start blocks until it has an outcome.
  pid_t stranger = send_as(65534);
  auto outcome = start(*image, path, name, 1500ms);
  int status = 0;
  ::waitpid(stranger, &status, 0);
  // Without this check the test would also pass if the datagram had never arrived, since that ends
  // in timed_out as well.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the stranger's datagram was delivered";
  EXPECT_EQ(outcome, HandOver::timed_out);
  testing::stop_fake_installer(path);
}

}  // namespace
}  // namespace zarnix::platform
