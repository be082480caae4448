/*
 * Runs the update hand-over with real files, processes and a store, from the check of an offered
 * version to the start of its installer. Tests on InstallTest first call publish, which writes a
 * fake installer and records a completed transfer that fits the pending update, and then call
 * install. They judge the outcome by the returned error, the store's installing flag, the count of
 * end-of-program calls and the files the fake installer leaves beside itself. The store is shared
 * between threads, so a test has to let go of its lock before it calls install.
 */
#include "update/installer/installer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include "fixtures.h"
#include "support/fake_installer.h"
#include "support/must.h"
#include "support/store_fixture.h"
#include "util/hash.h"

namespace zarnix::update::installer {
namespace {

using namespace std::chrono_literals;
using testing::offer;
using zarnix::testing::Installer;

// A download is prepared for a newer version whose digest equals the one passed in. The GitHub
// source gets a full address, while the mirror source leaves browser_download_url empty.
TEST(PrepareUpdateDownloadTest, TheInstallerAsATransfer) {
  Manifest m = offer();
  auto github = prepare_update_download({UpdateSource::github, true, m}, m.sha256, Hosts{});
  ASSERT_TRUE(github);
  EXPECT_EQ(github->name, m.file);
  EXPECT_EQ(github->size, m.size);
  EXPECT_EQ(github->digest, "sha256:" + m.sha256);
  EXPECT_EQ(github->browser_download_url,
            "https://github.com/Tolvar-QX-ent/Zarnix/releases/download/v0.3.0/" + m.file);
  auto mirror = prepare_update_download({UpdateSource::modelscope, true, m}, m.sha256, Hosts{});
  ASSERT_TRUE(mirror);
  EXPECT_EQ(mirror->browser_download_url, "");

  // Upper-casing one hex digit leaves the digest's value the same, so this case shows that the
  // comparison goes by bytes and not by the number they spell.
  std::string one_letter = m.sha256;
  one_letter[1] = 'F';  // "3f5a…": the first letter is at index 1
  struct Case {
    const char* what;
    UpdateCheck check;
    std::string sha256;
  } refused[] = {
      {"not newer", {UpdateSource::github, false, m}, m.sha256},
      {"another digest", {UpdateSource::github, true, m}, std::string(64, 'a')},
      {"one letter in upper case", {UpdateSource::github, true, m}, one_letter},
  };
  for (const auto& c : refused) {
    auto got = prepare_update_download(c.check, c.sha256, Hosts{});
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().text, kVersionChanged) << c.what;
  }
}

// A copy number runs from 1 to 999, written without a leading zero, sign or inner space and set
// off from the name by one space. Thus (999) passes while (1000), (02) and (+2) do not. Letter
// case counts in the name and in the extension, so .EXE fails too.
TEST(UpdateFileNameTest, TheNameOrItsNumberedCopy) {
  const std::string f = "Zarnix-0.3.0-windows-x64-Setup.exe";
  struct Case {
    std::string name;
    bool accepted;
  } cases[] = {
      {f, true},
      {"Zarnix-0.3.0-windows-x64-Setup (1).exe", true},
      {"Zarnix-0.3.0-windows-x64-Setup (2).exe", true},
      {"Zarnix-0.3.0-windows-x64-Setup (999).exe", true},
      {"Zarnix-0.3.0-windows-x64-Setup (0).exe", false},
      {"Zarnix-0.3.0-windows-x64-Setup (1000).exe", false},
      {"Zarnix-0.3.0-windows-x64-Setup (02).exe", false},
      {"Zarnix-0.3.0-windows-x64-Setup (+2).exe", false},
      {"Zarnix-0.3.0-windows-x64-Setup ( 2).exe", false},
      {"Zarnix-0.3.0-windows-x64-Setup ().exe", false},
      {"Zarnix-0.3.0-windows-x64-Setup(2).exe", false},
      {"Zarnix-0.3.0-windows-x64-Setup (2).EXE", false},
      {"zarnix-0.3.0-windows-x64-setup.exe", false},
      {"Zarnix-0.3.0-windows-x64-Setup.exe.part", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_update_file_name(c.name, f), c.accepted) << c.name;
  // The number goes before the last extension, so the dots inside 0.3.0 do no harm. The .msi name
  // is accepted as it stands, but its numbered copy is not.
  EXPECT_TRUE(is_update_file_name("Zarnix-0.3.0-macos-arm64 (3).dmg", "Zarnix-0.3.0-macos-arm64.dmg"));
  EXPECT_TRUE(is_update_file_name("setup.msi", "setup.msi"));
  EXPECT_FALSE(is_update_file_name("setup (2).msi", "setup.msi"));
}

// A store with a pending update whose installer is a fake installer in a
// downloads folder, completed as the transfer "@zarnix".
class InstallTest : public ::testing::Test {
 public:  // the refusal table arranges through the fixture
  // The refusal table calls this again for each of its rows, so it must work more than once on one
  // fixture.
  void SetUp() override {
    auto db = store::Database::open(dir_.db());
    ASSERT_TRUE(db);
    auto opened = store::open_store(std::move(*db), fixture_.sources());
    // The assignment below replaces the whole store under its lock, so what an earlier use of this
    // fixture left in memory is gone.
    ASSERT_TRUE(opened) << opened.error().text;
    *must(lock_state(store_)) = std::move(*opened);
    downloads_ = dir_.path() / "Downloads" / "Zarnix";
    std::filesystem::create_directories(downloads_);
  }
  // Ends installers that may still be running, such as the ones that hang. The error code form
  // gives an empty listing when the folder is gone, as it is after the refusal table has removed
  // it, where the plain form would throw.
  void TearDown() override {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(downloads_, ec))
      if (entry.path().extension() == ".exe") zarnix::testing::stop_fake_installer(entry.path());
  }

  // Writes the installer under `name`, makes the manifest fit it and records
  // the completed row; answers its id.
  std::int64_t publish(Installer kind, const std::string& name = "") {
    // The file is written first because the manifest's size and digest are taken from its bytes.
    // Both must then agree between the pending update and the row, or install answers
    // kInstallerMissing.
    manifest_ = offer();
    auto path = downloads_ / (name.empty() ? manifest_.file : name);
    zarnix::testing::write_fake_installer(path, kind);
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    manifest_.size = bytes.size();
    manifest_.sha256 = hash::sha256_hex(bytes);
    // Held until publish returns, so other threads see the pending update and its completed row
    // appear together. The caller must not hold the lock itself.
    auto held = must(lock_state(store_));
    held->pending_update = manifest_;
    // The row is queued under the manifest's name and then turned into a finished one. Its name
    // and path follow the file on disk, which differs from the manifest when a numbered copy is
    // published.
    auto row = must(store::enqueue_transfer(*held, "@zarnix", manifest_.file, manifest_.size));
    row.status = store::TransferStatus::complete;
    row.done = manifest_.size;
    row.digest = manifest_.sha256;
    row.name = path.filename().string();
    EXPECT_TRUE(store::update_transfer(*held, row, path.string()));
    return row.id;
  }
  // Built from the manifest's name, so it has a meaning only after publish and ignores a different
  // name given there.
  std::filesystem::path installer_path() const { return downloads_ / manifest_.file; }
  // The lock lasts for this one expression, so loops that poll the flag leave the installing
  // thread room to take it.
  bool installing() { return must(lock_state(store_))->installing; }

  // The callback counts instead of ending the process, which lets a test go on after a hand-over.
  // ended_ is a plain int, so a test that installs on another thread must read it after the
  // future's get().
  Result<void> install(std::int64_t id, std::chrono::milliseconds wait = 20s) {
    return installer::install_update(store_, downloads_, id, [&] { ++ended_; }, wait);
  }

  // Members are destroyed from last to first, so the store goes before the sources and the folder
  // it was opened from.
  zarnix::testing::ScratchDir dir_;
  zarnix::testing::CatalogFixture fixture_;
  Shared<store::Store> store_;
  std::filesystem::path downloads_;
  Manifest manifest_;
  int ended_ = 0;
};

// A successful hand-over leaves the flag set because the program is about to end. Here the process
// lives on, so the second call meets the set flag and is refused.
TEST_F(InstallTest, HandsOverAndEndsTheProgramWhenTheInstallerIsReady) {
  std::int64_t id = publish(Installer::signals);
  auto got = install(id);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(ended_, 1);
  EXPECT_TRUE(installing()) << "stays set until the program ends";
  // The fake installer writes its arguments, one to a line, into a file next to itself. The second
  // one carries the id of the process that called install.
  std::ifstream args(installer_path().string() + ".args");
  std::string s, p;
  std::getline(args, s);
  std::getline(args, p);
  EXPECT_EQ(s, "/S");
  EXPECT_EQ(p, "/ZARNIXUPDATE=" + std::to_string(getpid()));

  auto again = install(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, store::kInstalling);
}

// One installer quits before it is ready and the other never gets ready. The messages differ, but
// in both cases the flag goes back to false so that a later attempt can run.
TEST_F(InstallTest, AFailedHandOverClearsTheFlagAndKeepsTheInstaller) {
  std::int64_t exits = publish(Installer::exits);
  auto got = install(exits);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, kInstallerExited);
  EXPECT_FALSE(installing());
  EXPECT_EQ(ended_, 0);
  EXPECT_TRUE(std::filesystem::exists(installer_path()));
  {
    // The block drops the lock before the next publish takes it. The extra row is deleted again
    // because a queued transfer would make the next install answer kOtherTransfers instead of the
    // timeout.
    auto held = must(lock_state(store_));
    EXPECT_TRUE(store::enqueue_transfer(*held, "@zarnix", "x.exe", 1)) << "downloads accepted again";
    held->connection.execute("DELETE FROM transfers WHERE name='x.exe'", {});
  }
  std::int64_t hangs = publish(Installer::hangs);
  got = install(hangs, 200ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, kReadyTimedOut);
  EXPECT_FALSE(installing());
}

// The first call gives up the lock while it waits, which lets the test read the flag and the
// second call be refused. Its wait of 3 s has to outlast the steps up to the stop, or it would
// answer kReadyTimedOut instead of kInstallerExited.
TEST_F(InstallTest, ASecondInstallWhileTheFirstWaitsIsRefused) {
  std::int64_t id = publish(Installer::hangs);
  auto first = std::async(std::launch::async, [&] { return install(id, 3s); });
  while (!installing()) std::this_thread::sleep_for(1ms);
  auto second = install(id);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text, store::kInstalling);
  // The pid file can exist before its content is written, so a size of zero counts as not there
  // yet.
  auto pid_file = installer_path().string() + ".pid";
  while (!std::filesystem::exists(pid_file) || std::filesystem::file_size(pid_file) == 0)
    std::this_thread::sleep_for(1ms);
  zarnix::testing::stop_fake_installer(installer_path());
  auto got = first.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, kInstallerExited);
  EXPECT_FALSE(installing());
}

TEST_F(InstallTest, AStoreBrokenDuringTheHandOverAnswersItsMessage) {
  std::int64_t id = publish(Installer::hangs);
  auto first = std::async(std::launch::async, [&] { return install(id); });
  // Waiting for the pid file puts the failure after the installer has started, past the checks at
  // the beginning of install that need a working store.
  auto pid_file = installer_path().string() + ".pid";
  while (!std::filesystem::exists(pid_file) || std::filesystem::file_size(pid_file) == 0)
    std::this_thread::sleep_for(1ms);
  try {
    // The exception leaves the block while the lock is held, which marks the store as broken. When
    // install needs the store again after its wait, it gets kStateUnavailable, and that message
    // wins over the installer's exit.
    auto held = lock_state(store_);
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  zarnix::testing::stop_fake_installer(installer_path());
  auto got = first.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, kStateUnavailable);
  EXPECT_EQ(ended_, 0);
}

TEST_F(InstallTest, AnInstallerWaitingAlreadyHoldsTheName) {
  std::int64_t id = publish(Installer::signals);
  std::string name = ready_signal_name();
  int holder = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  // Binds in Linux's abstract namespace: the zeroed struct leaves sun_path[0] as the null byte
  // that selects it, and the name starts at index 1.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // The length covers the field before sun_path, the leading null byte and the name. In this
  // namespace all counted bytes belong to the name, so passing the full struct size would bind a
  // longer name that does not clash with the one install uses.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
            0);
  auto got = install(id);
  ::close(holder);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, kInstallerWaiting);
  EXPECT_FALSE(installing());
}

// The row's name and path carry the (2) while the pending manifest keeps the plain name, so
// install has to match them through the copy rule.
TEST_F(InstallTest, TheNumberedCopyIsAccepted) {
  std::int64_t id = publish(Installer::signals, "Zarnix-0.3.0-windows-x64-Setup (2).exe");
  EXPECT_TRUE(install(id));
}

// Each case goes through publish with one thing wrong, so the message tells which check stopped
// it. Trouble with the row, its path or an absent file answers kInstallerMissing; a file that is
// present but no longer the recorded one answers kVerifyFailed.
TEST_F(InstallTest, RefusalsBeforeAnythingStarts) {
  struct Case {
    const char* what;
    std::function<std::int64_t(InstallTest&)> arrange;
    const char* message;
  } cases[] = {
      {"no pending update", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         must(lock_state(t.store_))->pending_update.reset();
         return id;
       }, kNotChecked},
      {"another transfer queued", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         // Released when the lambda returns, before the loop calls install.
         auto held = must(lock_state(t.store_));
         EXPECT_TRUE(store::enqueue_transfer(*held, "Acme/alpha", "a.exe", 5));
         return id;
       }, kOtherTransfers},
      {"no such row", [](InstallTest& t) { return t.publish(Installer::signals) + 100; }, kInstallerMissing},
      {"another pending digest", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         // The row keeps the digest of the real file, so row and pending update disagree although
         // the file itself is intact.
         must(lock_state(t.store_))->pending_update->sha256 = std::string(64, 'a');
         return id;
       }, kInstallerMissing},
      {"another pending size", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         must(lock_state(t.store_))->pending_update->size += 1;
         return id;
       }, kInstallerMissing},
      {"row not complete", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         must(lock_state(t.store_))->connection.execute("UPDATE transfers SET status='failed' WHERE id=?1", {id});
         return id;
       }, kInstallerMissing},
      {"row of another repository", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         must(lock_state(t.store_))->connection.execute("UPDATE transfers SET repo='Acme/alpha' WHERE id=?1", {id});
         return id;
       }, kInstallerMissing},
      {"row without a path", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         must(lock_state(t.store_))->connection.execute("UPDATE transfers SET path=NULL WHERE id=?1", {id});
         return id;
       }, kInstallerMissing},
      {"path in another folder", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         std::string elsewhere = (t.dir_.path() / t.manifest_.file).string();
         must(lock_state(t.store_))->connection.execute("UPDATE transfers SET path=?2 WHERE id=?1", {id, std::string_view(elsewhere)});
         return id;
       }, kInstallerMissing},
      {"path through ..", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         std::string up = (t.downloads_ / "sub" / ".." / t.manifest_.file).string();
         must(lock_state(t.store_))->connection.execute("UPDATE transfers SET path=?2 WHERE id=?1", {id, std::string_view(up)});
         return id;
       }, kInstallerMissing},
      {"relative path", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         must(lock_state(t.store_))->connection.execute("UPDATE transfers SET path=?2 WHERE id=?1", {id, std::string_view(t.manifest_.file)});
         return id;
       }, kInstallerMissing},
      {"copy numbered 0", [](InstallTest& t) { return t.publish(Installer::signals, "Zarnix-0.3.0-windows-x64-Setup (0).exe"); }, kInstallerMissing},
      {"copy numbered 1000", [](InstallTest& t) { return t.publish(Installer::signals, "Zarnix-0.3.0-windows-x64-Setup (1000).exe"); }, kInstallerMissing},
      {"copy numbered 02", [](InstallTest& t) { return t.publish(Installer::signals, "Zarnix-0.3.0-windows-x64-Setup (02).exe"); }, kInstallerMissing},
      {"copy numbered +2", [](InstallTest& t) { return t.publish(Installer::signals, "Zarnix-0.3.0-windows-x64-Setup (+2).exe"); }, kInstallerMissing},
      {"file deleted", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         std::filesystem::remove(t.installer_path());
         return id;
       }, kInstallerMissing},
      {"file replaced by a link", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         auto real = t.dir_.path() / "real.exe";
         std::filesystem::rename(t.installer_path(), real);
         // The link leads to the same bytes under the expected name, so size and digest would
         // still match; what is refused is the link itself.
         std::filesystem::create_symlink(real, t.installer_path());
         return id;
       }, kVerifyFailed},
      {"file replaced by a folder", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         std::filesystem::remove(t.installer_path());
         std::filesystem::create_directory(t.installer_path());
         return id;
       }, kVerifyFailed},
      {"file grown", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         std::ofstream(t.installer_path(), std::ios::app) << "#\n";
         return id;
       }, kVerifyFailed},
      {"content changed, same size", [](InstallTest& t) {
         auto id = t.publish(Installer::signals);
         // Opening for both reading and writing keeps the old content. The last byte but one is
         // overwritten, so the size still fits and the digest has to give the change away.
         std::fstream f(t.installer_path(), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(-2, std::ios::end);
         f << "7";
         return id;
       }, kVerifyFailed},
  };
  for (const auto& c : cases) {
    // The framework ran SetUp once before the body and runs TearDown once after it; the extra
    // calls in this loop give each case its own opened store.
    SetUp();
    std::int64_t id = c.arrange(*this);
    auto got = install(id);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().text, c.message) << c.what;
    EXPECT_FALSE(installing()) << c.what;
    EXPECT_EQ(ended_, 0) << c.what;
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(installer_path().string() + ".args", ec)) << c.what << ": started";
    // TearDown finds the installers by listing the folder, so it has to run before the folder is
    // removed.
    TearDown();
    std::filesystem::remove_all(downloads_);
  }
}

TEST_F(InstallTest, AHandOverInProgressRefusesAtOnce) {
  publish(Installer::signals);
  // Set by hand in place of another call's hand-over. A refused call must leave the flag set,
  // because clearing it would let a third call start an installer beside the first.
  must(lock_state(store_))->installing = true;
  auto got = install(1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, store::kInstalling);
  EXPECT_TRUE(installing());
}

}  // namespace
}  // namespace zarnix::update::installer
