/*
 * Checks temporary folders that belong to an owning object, and the sweep that clears those left
 * behind by ended processes. TempDir::create makes a folder under TMPDIR and holds it until the
 * owner goes away. remove_abandoned_temp_dirs deletes folders that fit the naming pattern, belong
 * to this user, are private and are held by nobody, and returns how many went. PrivateTmp points
 * TMPDIR at a scratch folder first, so the exact counts see only what the test itself made.
 */
#include "platform/temp_dir.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "support/store_fixture.h"

namespace zarnix::platform {
namespace {

namespace fs = std::filesystem;

// The sweep's cases expect this prefix followed by exactly six letters or digits.
constexpr const char* kPrefix = "zarnix-update-";

// The system's temporary folder pointed at a scratch one for one test.
class PrivateTmp {
 public:
  PrivateTmp() {
    // The optional keeps an unset variable apart from an empty one, so the destructor can restore
    // either state.
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    fs::create_directories(path());
    setenv("TMPDIR", path().c_str(), 1);
  }
  ~PrivateTmp() {
    if (saved_)
      setenv("TMPDIR", saved_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  fs::path path() const { return scratch_.path() / "tmp"; }
  // Lies beside the swept folder, not in it, so anything missing here means that a link was
  // followed.
  fs::path outside() const { return scratch_.path() / "outside"; }

 private:
  // Destroyed after the destructor's body has run, so TMPDIR no longer points into the scratch
  // folder when that goes.
  testing::ScratchDir scratch_;
  std::optional<std::string> saved_;
};

// Sets the mode exactly, whatever the umask, but only on the last folder of the path; parents
// created on the way keep default permissions.
void make_folder(const fs::path& path, fs::perms mode = fs::perms::owner_all) {
  fs::create_directories(path);
  fs::permissions(path, mode, fs::perm_options::replace);
}

// Each case but the first two breaks one condition: a suffix of five or seven characters, a dot in
// it, a different prefix of the same total length, an open mode, a file, a link, a foreign owner.
TEST(TempDirTest, SweepTakesOnlyUnheldFoldersOfItsOwnMaking) {
  PrivateTmp tmp;
  make_folder(tmp.outside());
  std::ofstream(tmp.outside() / "keep.txt") << "not the sweep's";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool removed;
  };
  const std::vector<Case> cases{
      {"zarnix-update-Ab12Cd",
       [&](const fs::path& p) {
         make_folder(p / "mirror.git" / "objects");
         std::ofstream(p / "mirror.git" / "HEAD") << "ref: refs/heads/main\n";
         fs::create_directory_symlink(tmp.outside(), p / "mirror.git" / "elsewhere");
         // make_folder above set the mode only on "objects". Without this line the folder itself
         // could be readable by others and be spared like the Open01 case.
         fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
       },
       true},
      {"zarnix-update-ZZZZZZ", [](const fs::path& p) { make_folder(p); }, true},
      {"zarnix-update-Ab12C", [](const fs::path& p) { make_folder(p); }, false},
      {"zarnix-update-Ab12Cde", [](const fs::path& p) { make_folder(p); }, false},
      {"zarnix-update-Ab.2Cd", [](const fs::path& p) { make_folder(p); }, false},
      {"zarnix-updates-b12Cd", [](const fs::path& p) { make_folder(p); }, false},
      {"zarnix-update-Open01", [](const fs::path& p) { make_folder(p, fs::perms::owner_all | fs::perms::others_read); },
       false},
      {"zarnix-update-File01", [](const fs::path& p) { std::ofstream(p) << "a file"; }, false},
      {"zarnix-update-Link01", [&](const fs::path& p) { fs::create_directory_symlink(tmp.outside(), p); }, false},
      {"zarnix-update-Other1",
       [](const fs::path& p) {
         make_folder(p);
         // Another user's folder: making one needs root, as the test runs here.
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << "cannot give a folder to another user";
       },
       false},
  };
  for (const auto& c : cases) c.make(tmp.path() / c.name);
  auto live = TempDir::create(kPrefix);  // a fetch of this process still running
  ASSERT_TRUE(live) << live.error().text;
  std::ofstream(live->path() / "in-use") << "x";

  // Two are the folders ending in Ab12Cd and ZZZZZZ. The live folder fits the pattern too and is
  // spared because it is held.
  EXPECT_EQ(remove_abandoned_temp_dirs(kPrefix), 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // symlink_status looks at the entry itself, so the Link01 case checks that the link is still
    // there and not merely its target.
    EXPECT_EQ(fs::symlink_status(tmp.path() / c.name).type() == fs::file_type::not_found, c.removed);
  }
  EXPECT_TRUE(fs::exists(live->path() / "in-use"));
  EXPECT_TRUE(fs::exists(tmp.outside() / "keep.txt")) << "links inside are removed, not followed";
}

// What a process ending in the middle of its use leaves: held while the
// process lives, the sweep's once it is gone.
TEST(TempDirTest, FolderOfAProcessThatEndedGoesAtTheNextSweep) {
  PrivateTmp tmp;
  // The child reports its folder through made; the parent lets the child end by closing go.
  int made[2], go[2];
  ASSERT_EQ(::pipe(made), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(made[0]);
    ::close(go[1]);
    auto dir = TempDir::create(kPrefix);
    // If no folder could be made, nothing is written and the parent's check for an empty path
    // reports it.
    std::string path = dir ? dir->path().string() : std::string();
    [[maybe_unused]] auto n = ::write(made[1], path.data(), path.size());
    ::close(made[1]);
    char c;
    // Blocks until the parent closes its end of go. The child closed its own copy of that end
    // earlier, or the read would never see the end of the pipe.
    [[maybe_unused]] auto r = ::read(go[0], &c, 1);
    ::_exit(0);  // no destructor runs, as when the process is killed
  }
  ::close(made[1]);
  ::close(go[0]);
  std::string path;
  char buffer[512];
  // Reads to the end of the pipe, which comes only because the parent has closed its own writing
  // end too.
  for (ssize_t n; (n = ::read(made[0], buffer, sizeof buffer)) > 0;)
    path.append(buffer, static_cast<size_t>(n));
  ::close(made[0]);
  ASSERT_FALSE(path.empty()) << "the other process made no folder";

  EXPECT_EQ(remove_abandoned_temp_dirs(kPrefix), 0);
  EXPECT_TRUE(fs::is_directory(path)) << "the other process still holds it";
  ::close(go[1]);
  int status = 0;
  // Waiting first makes sure the process is gone before the second sweep, so the count of 1 does
  // not depend on timing.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(fs::is_directory(path)) << "the process left it behind";
  EXPECT_EQ(remove_abandoned_temp_dirs(kPrefix), 1);
  EXPECT_FALSE(fs::exists(path));
}

TEST(TempDirTest, OwnFolderGoesWithItsOwner) {
  PrivateTmp tmp;
  fs::path path;
  {
    auto dir = TempDir::create(kPrefix);
    ASSERT_TRUE(dir) << dir.error().text;
    path = dir->path();
    EXPECT_EQ(path.parent_path(), tmp.path());
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
    // Ownership moves along. Both objects end with this scope, and the file inside means removal
    // has to cope with a folder that is not empty.
    TempDir moved = std::move(*dir);
    std::ofstream(moved.path() / "f") << "x";
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
}  // namespace zarnix::platform
