#include "app/app_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "support/recording_desktop.h"
#include "support/store_fixture.h"

namespace zarnix {
namespace {

namespace fs = std::filesystem;

// A shell handle whose one window writes down the requests it receives.
class RecordingHandle final : public AppHandle {
 public:
  struct Window final : AppWindow {
    std::vector<std::string>* log;
    explicit Window(std::vector<std::string>* l) : log(l) {}
    void unminimize() override { log->push_back("unminimize"); }
    void show() override { log->push_back("show"); }
    void set_focus() override { log->push_back("set_focus"); }
  };

  explicit RecordingHandle(bool has_window) : has_window_(has_window) {}
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  std::shared_ptr<AppWindow> window(std::string_view label) override {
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
  on_second_instance(handle, {"zarnix", "--ignored"}, "/elsewhere");
  EXPECT_EQ(handle.asked, std::vector<std::string>{"main"});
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
  const fs::path data_home = scratch.path() / "not" / "there" / "yet";
  ScopedEnv env("XDG_DATA_HOME", data_home.string());

  auto paths = resolve_app_paths();
  ASSERT_TRUE(paths) << paths.error().text;
  EXPECT_EQ(paths->data_dir, data_home / "app.zarnix.desktop");
  EXPECT_EQ(paths->database, data_home / "app.zarnix.desktop" / "library.db");
  EXPECT_EQ(paths->downloads_dir.filename(), "Zarnix");
  const bool downloads_existed = fs::exists(paths->downloads_dir);

  auto state = setup_app(nullptr, AppServices{Settings{}, std::make_shared<testing::RecordingDesktop>()});
  ASSERT_TRUE(state) << state.error().text;
  EXPECT_TRUE(fs::is_regular_file(data_home / "app.zarnix.desktop" / "library.db"));
  EXPECT_EQ((*state)->downloads_dir, paths->downloads_dir);
  EXPECT_EQ(fs::exists(paths->downloads_dir), downloads_existed);
}

TEST(SetupAppTest, DataFolderThatCannotBeCreatedFailsTheSetup) {
  testing::ScratchDir scratch;
  std::ofstream(scratch.path() / "file") << "in the way";
  ScopedEnv env("XDG_DATA_HOME", (scratch.path() / "file").string());
  auto state = setup_app(nullptr, AppServices{Settings{}, std::make_shared<testing::RecordingDesktop>()});
  ASSERT_FALSE(state);
  EXPECT_FALSE(state.error().text.empty());
}

}  // namespace
}  // namespace zarnix
