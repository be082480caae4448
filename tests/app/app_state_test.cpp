#include "app/app_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/temp_dir.h"
#include "support/must.h"
#include "support/recording_desktop.h"
#include "support/store_fixture.h"

namespace zarnix {
namespace {

namespace fs = std::filesystem;

// A shell handle whose one window writes down the requests it receives.
class RecordingHandle final : public AppHandle {
 public:
  struct Window final : AppWindow {
    // Points at the handle's own list, so the handle must outlive the windows it gives out.
    std::vector<std::string>* log;
    explicit Window(std::vector<std::string>* l) : log(l) {}
    void unminimize() override { log->push_back("unminimize"); }
    void show() override { log->push_back("show"); }
    void set_focus() override { log->push_back("set_focus"); }
  };

  explicit RecordingHandle(bool has_window) : has_window_(has_window) {}
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  std::shared_ptr<AppWindow> window(std::string_view label) override {
    // Noted before the window check, so a test can tell that the window was asked for even when
    // there is none.
    asked.emplace_back(label);
    if (!has_window_) return nullptr;
    return std::make_shared<Window>(&requests);
  }
  void exit(int) override {}

  std::vector<std::string> asked;
  std::vector<std::string> requests;

 private:
  bool has_window_;
};

TEST(SecondInstanceTest, MainWindowComesBackInOrder) {
  RecordingHandle handle(true);
  // The extra argument and the foreign directory must make no difference to the requests expected
  // below.
  on_second_instance(handle, {"zarnix", "--ignored"}, "/elsewhere");
  EXPECT_EQ(handle.asked, std::vector<std::string>{"main"});
  // Compared as a whole list, so a changed order or a repeated request fails too.
  EXPECT_EQ(handle.requests, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
}

TEST(SecondInstanceTest, NothingHappensWithoutTheWindow) {
  RecordingHandle handle(false);
  on_second_instance(handle, {"zarnix"}, "/");
  EXPECT_EQ(handle.asked, std::vector<std::string>{"main"});
  EXPECT_TRUE(handle.requests.empty());
}

// Points the data folder at a scratch place for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // that follows.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SetupAppTest, CreatesTheDataFolderWithItsParentsButNotTheDownloadsFolder) {
  testing::ScratchDir scratch;
  // Three levels that do not exist, so creating just the last folder would not be enough.
  const fs::path data_home = scratch.path() / "not" / "there" / "yet";
  // Must be in place before the paths are resolved. Being declared after the scratch folder, it is
  // restored before that folder's object is destroyed.
  ScopedEnv env("XDG_DATA_HOME", data_home.string());

  auto paths = resolve_app_paths();
  ASSERT_TRUE(paths) << paths.error().text;
  EXPECT_EQ(paths->data_dir, data_home / "app.zarnix.desktop");
  EXPECT_EQ(paths->database, data_home / "app.zarnix.desktop" / "library.db");
  EXPECT_EQ(paths->downloads_dir.filename(), "Zarnix");
  // The test does not choose this folder, and it may already exist on the machine. Its presence is
  // therefore noted before the setup and compared afterwards, rather than expected to be absent.
  const bool downloads_existed = fs::exists(paths->downloads_dir);

  auto state = setup_app(nullptr, AppServices{Settings{}, std::make_shared<testing::RecordingDesktop>()});
  ASSERT_TRUE(state) << state.error().text;
  EXPECT_TRUE(fs::is_regular_file(data_home / "app.zarnix.desktop" / "library.db"));
  EXPECT_EQ((*state)->downloads_dir, paths->downloads_dir);
  EXPECT_EQ(fs::exists(paths->downloads_dir), downloads_existed);
}

TEST(BuildAppStateTest, StartClearsTheTemporaryFilesOfInterruptedDownloads) {
  testing::ScratchDir scratch;
  const fs::path database = scratch.path() / "data" / "library.db";
  const fs::path downloads = scratch.path() / "Zarnix";
  fs::create_directories(database.parent_path());
  fs::create_directories(downloads);
  std::string left_behind, finished_part;
  {
    auto db = store::Database::open(database);
    ASSERT_TRUE(db);
    auto opened = store::open_store(std::move(*db), catalog::embedded_sources(Settings{}.hosts.github_web));
    ASSERT_TRUE(opened) << opened.error().text;
    auto finished = store::enqueue_transfer(*opened, store::kSelfUpdateRepo, "Setup.exe", 50);
    ASSERT_TRUE(finished) << finished.error().text;
    finished->status = store::TransferStatus::complete;
    ASSERT_TRUE(store::update_transfer(*opened, *finished, std::nullopt));
    // Same repository, file name and size as the finished row, so the two differ in their identity
    // and status. This one is left as enqueued, the state of a download whose process ended
    // midway.
    auto cut = store::enqueue_transfer(*opened, store::kSelfUpdateRepo, "Setup.exe", 50);
    ASSERT_TRUE(cut) << cut.error().text;
    // The run that wrote them had another process id. A finished row's name
    // is not this start's business.
    left_behind = download::part_file_name(123456, *cut);
    finished_part = download::part_file_name(123456, *finished);
  }
  std::ofstream(downloads / left_behind) << "partial";
  std::ofstream(downloads / finished_part) << "partial";
  // The finished download itself lies in the same folder and must not be swept away with the part
  // files.
  std::ofstream(downloads / "Setup.exe") << "done";

  auto state = build_app_state(database, downloads, nullptr,
                               AppServices{Settings{}, std::make_shared<testing::RecordingDesktop>()});
  ASSERT_TRUE(state) << state.error().text;
  EXPECT_FALSE(fs::exists(downloads / left_behind));
  EXPECT_TRUE(fs::exists(downloads / finished_part));
  EXPECT_TRUE(fs::exists(downloads / "Setup.exe"));
  // The store is reached through its lock, as it is shared state once the app state exists.
  auto rows = store::list_transfers(*must(lock_state((*state)->store)));
  ASSERT_TRUE(rows);
  // The other row was stored as complete, so a failed row at the front shows that the interrupted
  // one was repaired.
  EXPECT_EQ(rows->front().status, store::TransferStatus::failed);
}

// A start killed after its repair but before the files went: the next start
// finds the row already failed, and its file must go all the same.
TEST(BuildAppStateTest, StartClearsWhatAStartCutShortAfterItsRepairLeft) {
  testing::ScratchDir scratch;
  const fs::path database = scratch.path() / "data" / "library.db";
  const fs::path downloads = scratch.path() / "Zarnix";
  fs::create_directories(database.parent_path());
  fs::create_directories(downloads);
  std::string repaired_part, other_failure_part;
  {
    auto db = store::Database::open(database);
    ASSERT_TRUE(db);
    auto opened = store::open_store(std::move(*db), catalog::embedded_sources(Settings{}.hosts.github_web));
    ASSERT_TRUE(opened) << opened.error().text;
    auto repaired = store::enqueue_transfer(*opened, store::kSelfUpdateRepo, "Setup.exe", 50);
    ASSERT_TRUE(repaired) << repaired.error().text;
    repaired->status = store::TransferStatus::failed;
    // Status and message together reproduce a row that a previous start had already repaired.
    repaired->message = store::kInterrupted;
    ASSERT_TRUE(store::update_transfer(*opened, *repaired, std::nullopt));
    auto other = store::enqueue_transfer(*opened, store::kSelfUpdateRepo, "Setup.exe", 50);
    ASSERT_TRUE(other) << other.error().text;
    other->status = store::TransferStatus::failed;
    // Also failed, but for another reason. Since the status is the same, the message is what must
    // tell the two rows apart.
    other->message = "网络连接中断，请重试";
    ASSERT_TRUE(store::update_transfer(*opened, *other, std::nullopt));
    repaired_part = download::part_file_name(123456, *repaired);
    other_failure_part = download::part_file_name(123456, *other);
  }
  std::ofstream(downloads / repaired_part) << "partial";
  std::ofstream(downloads / other_failure_part) << "partial";

  auto state = build_app_state(database, downloads, nullptr,
                               AppServices{Settings{}, std::make_shared<testing::RecordingDesktop>()});
  ASSERT_TRUE(state) << state.error().text;
  // No row is waiting for repair in this start, so a cleanup tied to rows it has just changed
  // would leave this file behind.
  EXPECT_FALSE(fs::exists(downloads / repaired_part));
  EXPECT_TRUE(fs::exists(downloads / other_failure_part)) << "only the repair's rows are this start's business";
}

// An update check's mirror fetch cut short by the end of its process leaves
// its temporary repository; the next start removes it, and nothing else.
TEST(BuildAppStateTest, StartRemovesTheRepositoriesOfMirrorFetchesCutShort) {
  testing::ScratchDir scratch;
  const fs::path tmp = scratch.path() / "tmp";
  fs::create_directories(tmp);
  // Set before the running fetch's folder is made, so that folder and the planted ones share the
  // place that the start searches.
  ScopedEnv env("TMPDIR", tmp.string());
  const fs::path abandoned = tmp / "zarnix-update-Ab12Cd";
  // Nested content makes sure that the whole tree is removed, which a plain removal of an empty
  // folder could not do.
  fs::create_directories(abandoned / "mirror.git" / "objects");
  std::ofstream(abandoned / "mirror.git" / "HEAD") << "ref: refs/heads/main\n";
  fs::permissions(abandoned, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path other = tmp / "zarnix-desktop-Ab12Cd";
  fs::create_directories(other);
  // Both planted folders get the same owner-only rights whatever the umask, which leaves the name
  // prefix as the difference that spares this one.
  fs::permissions(other, fs::perms::owner_all, fs::perm_options::replace);
  auto running = platform::TempDir::create("zarnix-update-");  // a fetch still under way
  ASSERT_TRUE(running) << running.error().text;

  auto state = build_app_state(scratch.db(), scratch.path() / "Downloads", nullptr,
                               AppServices{Settings{}, std::make_shared<testing::RecordingDesktop>()});
  ASSERT_TRUE(state) << state.error().text;
  EXPECT_FALSE(fs::exists(abandoned));
  // This folder has the same prefix as the abandoned one but is still held by a live object, so
  // the name alone must not decide.
  EXPECT_TRUE(fs::is_directory(running->path()));
  EXPECT_TRUE(fs::is_directory(other));
}

TEST(SetupAppTest, DataFolderThatCannotBeCreatedFailsTheSetup) {
  testing::ScratchDir scratch;
  std::ofstream(scratch.path() / "file") << "in the way";
  // The data home is a regular file, and no folder can be created beneath one, whatever rights the
  // test runs with.
  ScopedEnv env("XDG_DATA_HOME", (scratch.path() / "file").string());
  auto state = setup_app(nullptr, AppServices{Settings{}, std::make_shared<testing::RecordingDesktop>()});
  ASSERT_FALSE(state);
  // The exact wording is left open; the user must merely get some text.
  EXPECT_FALSE(state.error().text.empty());
}

}  // namespace
}  // namespace zarnix
