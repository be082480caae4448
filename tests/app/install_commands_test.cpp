/*
 * Checks saving favourites, finding installed apps and starting an install, all by command name
 * through the shared app fixture. The first fixture fills the catalogue with three apps; the
 * second extends it with a way to plant a cached release, which install looks for after the
 * catalogue. Since favorite answers the whole list after a change, the tests read the stored state
 * from its answers.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "release/release.h"
#include "support/app_fixture.h"

namespace zarnix {
namespace {

class InstallCommandsTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    // GoogleTest calls only this override, so the base SetUp has to be run by hand, before the
    // catalogue is filled.
    AppFixture::SetUp();
    using J = SortedJson;
    set_catalog({J::parse(R"({"fullName":"Acme/alpha"})"), J::parse(R"({"fullName":"Acme/beta"})"),
                 J::parse(R"({"fullName":"clash-verge-rev/clash-verge-rev"})")});
  }
  Result<OrderedJson> favorite(const char* repo, bool saved) {
    return call("favorite", OrderedJson{{"repo", repo}, {"saved", saved}});
  }
};

TEST_F(InstallCommandsTest, FavouritesNewestFirstAndKeptOnce) {
  EXPECT_EQ(favorite("Acme/alpha", true).value(), OrderedJson::parse(R"(["Acme/alpha"])"));
  EXPECT_EQ(favorite("Acme/beta", true).value(), OrderedJson::parse(R"(["Acme/beta","Acme/alpha"])"));
  // Saving again keeps the row and its place.
  EXPECT_EQ(favorite("Acme/alpha", true).value(), OrderedJson::parse(R"(["Acme/beta","Acme/alpha"])"));
  EXPECT_EQ(favorite("Acme/beta", false).value(), OrderedJson::parse(R"(["Acme/alpha"])"));
  // Removing what was never saved succeeds and answers the list unchanged, even for a name the
  // catalogue lacks.
  EXPECT_EQ(favorite("Acme/absent", false).value(), OrderedJson::parse(R"(["Acme/alpha"])"));
}

TEST_F(InstallCommandsTest, FavouriteRefusalsChangeNothing) {
  ASSERT_TRUE(favorite("Acme/alpha", true));
  for (const char* repo : {"acme/alpha", "Acme/gamma", "not a repo", "@zarnix"}) {
    auto refused = favorite(repo, true);
    ASSERT_FALSE(refused) << repo;
    EXPECT_EQ(refused.error().text, "目录中没有该项目");
  }
  auto missing = call("favorite", OrderedJson{{"repo", "Acme/beta"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text,
            "invalid args `saved` for command `favorite`: command favorite missing required key saved");
  // An empty list after removing Acme/alpha shows that none of the refused calls stored a row.
  EXPECT_EQ(favorite("Acme/alpha", false).value(), OrderedJson::array());
}

// Membership in the catalogue is needed to save, not to stay listed or to be removed.
TEST_F(InstallCommandsTest, FavouriteOfAnAppThatLeftTheCatalogueIsListedAndRemovable) {
  ASSERT_TRUE(favorite("Acme/beta", true));
  set_catalog({SortedJson::parse(R"({"fullName":"Acme/alpha"})")});
  EXPECT_EQ(favorite("Acme/alpha", true).value(), OrderedJson::parse(R"(["Acme/alpha","Acme/beta"])"));
  EXPECT_EQ(favorite("Acme/beta", false).value(), OrderedJson::parse(R"(["Acme/alpha"])"));
}

TEST_F(InstallCommandsTest, InstalledMatchesDesktopEntries) {
  auto apps = dir_ / "share/applications";
  std::filesystem::create_directories(apps);
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the command reads it.
  std::ofstream(apps / "clash.desktop")
      << "[Desktop Entry]\nType=Application\nName=Clash Verge\nX-AppImage-Version=2.0.3\n";
  std::ofstream(apps / "alpha.desktop") << "[Desktop Entry]\nType=Application\nName=Alpha 1.2\n";
  // Points the lookup at the scratch entries and away from the machine's own.
  setenv("XDG_DATA_HOME", (dir_ / "share").c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir_ / "none").c_str(), 1);
  auto found = call("installed", OrderedJson::object());
  // Done before the assertions: a failing ASSERT returns at once and would leave the variables set
  // for later tests.
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  ASSERT_TRUE(found) << found.error().text;
  // The version comes from the X-AppImage-Version key; the name Alpha 1.2 still matches
  // Acme/alpha, but its 1.2 is not taken as a version.
  EXPECT_EQ(found->dump(), R"({"Acme/alpha":"","clash-verge-rev/clash-verge-rev":"2.0.3"})");
}

TEST_F(InstallCommandsTest, NamesAreCaseSensitive) {
  for (const char* name : {"Favorite", "Startup", "STARTUP", "startup "}) {
    CommandCall c{name, OrderedJson{{"repo", "Acme/alpha"}, {"saved", true}},
                  [](Result<OrderedJson>) { ADD_FAILURE() << "an unknown name is never answered"; }};
    EXPECT_FALSE(dispatch_command(c, CommandContext{state_, nullptr})) << name;
    EXPECT_EQ(unknown_command_text(name), "Command " + std::string(name) + " not found");
  }
  // Nothing was saved on the way.
  EXPECT_EQ(favorite("Acme/beta", false).value(), OrderedJson::array());
}

}  // namespace
}  // namespace zarnix

namespace zarnix {
namespace {

class InstallCommandTest : public InstallCommandsTest {
 protected:
  void fresh_release(const std::string& repo, bool held = false) {
    auto cache = lock_state(state_->release_cache);
    ASSERT_TRUE(cache);
    release::ReleaseInfo info;
    info.held = held;
    (*cache)->entries[repo] = {(*cache)->clock(), info};
  }
  Result<OrderedJson> install(const char* repo) { return call("install", OrderedJson{{"repo", repo}, {"upgrade", false}}); }
};

// Each step gets past one check and stops at the next: wrong letter case misses the catalogue,
// then no cached release, a held release counting as none, an app without WinGet support, and at
// last WinGet itself not found.
TEST_F(InstallCommandTest, ChecksCatalogueThenReleaseThenTable) {
  set_catalog({SortedJson::parse(R"({"fullName":"Acme/alpha"})"),
               SortedJson::parse(R"({"fullName":"Genymobile/scrcpy"})")});
  EXPECT_EQ(install("acme/alpha").error().text, "目录中没有该项目");
  EXPECT_EQ(install("Acme/alpha").error().text, "请重新打开软件详情，确认最新版本后再试");
  fresh_release("Acme/alpha", /*held=*/true);
  EXPECT_EQ(install("Acme/alpha").error().text, "请重新打开软件详情，确认最新版本后再试");
  fresh_release("Acme/alpha");
  EXPECT_EQ(install("Acme/alpha").error().text, "此应用暂不支持 WinGet");
  fresh_release("Genymobile/scrcpy");
  unsetenv("LOCALAPPDATA");
  EXPECT_EQ(install("Genymobile/scrcpy").error().text, "找不到 WinGet，请先更新 Windows 应用安装程序");
}

}  // namespace
}  // namespace zarnix
