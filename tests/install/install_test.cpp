/*
 * Checks how installed programs are matched to repositories, how WinGet is started and its
 * failures worded, and how desktop entries are listed. The matching tests work on lists held in
 * memory, while the others write scripts or entries into temporary folders and let the real
 * functions find them there. Some tests change environment variables, which the whole process
 * shares, so they save the old values and put them back. The process id in the folder names keeps
 * test processes that run side by side apart.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "install/installed.h"
#include "install/winget.h"

namespace zarnix::install {
namespace {

namespace fs = std::filesystem;

// A match needs equal keys, not a common beginning: the display name loses its markers and version
// tail, and then case, spaces and hyphens no longer count. For "Tool x64 x86" the x64 step finds
// nothing at the end, the x86 step leaves "Tool x64", and the x64 step does not come round again,
// so "tool" does not match.
TEST(DisplayNameTest, MatchesAsTheInstalledProgramsRegister) {
  struct Case {
    const char* display;
    const char* candidate;
    bool matches;
  } cases[] = {
      {"Clash Verge (x64) 2.0.3", "Clash Verge", true},  // version tail after cleaning
      {"PowerShell 7-x64", "PowerShell 7-x64", true},
      {"PowerShell 7-x64", "PowerShell", false},
      {"Brave", "brave-browser", false},
      {"Brave", "Brave", true},
      {"Foo Version v1.2", "foo", true},
      {"Visual Studio Code", "vscode", false},
      {"Notepad++ (x64)", "notepad-plus-plus", false},
      {"Qt", "qt", false},  // keys under three characters never match
      {"A B", "a-b", false},
      {"App 2", "app2", true},
      {"App Tool 2", "apptool", false},
      {"Tool x64", "tool", true},
      {"Tool 1.2 x64", "tool", true},
      {"scrcpy (user) (preview)", "scrcpy", true},
      {"思源笔记 3.1.0", "思源笔记", true},
      // Each end marker goes once, in the order x64, x86, arm64.
      {"Tool x86 x64", "tool", true},
      {"Tool x64 x86", "tool", false},
      {"Tool x64 x64", "tool", false},
      {"Tool arm64 x64", "tool", true},
      // Bracketed markers go wherever and however often they stand.
      {"Foo (x64) Bar (x64)", "foo-bar", true},
      {"Foo (X64 Setup) (Current User)", "foo", true},
      // The version tail: leading v's, at least one dot, nothing but digits and dots.
      {"Foo VV1.2", "foo", true},
      {"Foo Version Version 1.2", "foo", true},
      {"Foo 1", "foo", false},
      {"Foo 1.2-beta", "foo", false},
      {"Foo v", "foo", false},
      {"Foo .", "foo", true},
  };
  // The names are added to the message because the table's rows share one line number in a failure
  // report.
  for (const auto& c : cases)
    EXPECT_EQ(display_name_matches(c.display, c.candidate), c.matches)
        << c.display << " vs " << c.candidate;
}

TEST(DisplayNameTest, FirstMatchingEntryWinsAndAliasesCount) {
  // The order is part of the test: "2.0.3" must win because it stands before "1.0.0".
  std::vector<UninstallEntry> entries = {
      {"Brave", "120.1"},
      {"Clash Verge", "2.0.3"},
      {"Clash Verge", "1.0.0"},  // the same program seen a second time
      {"scrcpy", ""},
  };
  // The Brave and Clash Verge repositories are found by alias, since their name parts give other
  // keys than the entries. "noslash" has no name part and gets no result.
  auto found = match_installed({"brave/brave-browser", "clash-verge-rev/clash-verge-rev",
                                "Genymobile/scrcpy", "owner/absent", "noslash"},
                               entries);
  // A program without a version is still installed, so scrcpy is present with an empty text and
  // not left out.
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"Genymobile/scrcpy", ""},
                                                       {"brave/brave-browser", "120.1"},
                                                       {"clash-verge-rev/clash-verge-rev", "2.0.3"}}));
}

// Names whose letter case, marks, scripts and version tails make the key of
// an entry differ from its plain lower-cased name; each repository takes the
// first entry that matches its name part or its alias.
TEST(DisplayNameTest, EachRepositoryTakesItsFirstMatchAmongTrickyNames) {
  // The versions number the entries from 1 to 17, so an expected value tells which entry was
  // taken.
  std::vector<UninstallEntry> entries = {
      {"ΣΊΣΥΦΟΣ", "1"},                  // final sigma when lower-cased as a word
      {"İstanbul Maps 1.0", "2"},        // lower-cased to i + U+0307, a mark that the key drops
      {"STRASSE", "3"},
      {"Straße Tool", "4"},
      {"Ǆungla 3.2 x64", "5"},           // a title-case digraph
      {"ｆｕｌｌｗｉｄｔｈ", "6"},             // full-width letters stay other letters than ASCII
      {"Café (x64) 2.0", "7"},
      {"cafe", "8"},
      {"Tool-Kit Version 2.0 (user)", "9"},
      {"toolkit", "10"},                 // a later duplicate of the key above
      {"思源笔记 3.1.0", "11"},
      {"Ab", "12"},                      // too short to match anything
      {"١٢٣ App", "13"},                 // Arabic-Indic digits count as digits
      {"Clash Verge (x64) 2.0.3", "14"},
      {"clash-verge-rev", "15"},         // the name part itself, after the alias matched
      {"Foo 1.2 Bar 2.0", "16"},         // only the last word is a version tail
      {"Foo 1.2 Bar", "17"},
  };
  std::vector<std::string> repos = {
      "o/σίσυφος", "o/ΣΊΣΥΦΟΣ",  "o/istanbul-maps", "o/i̇stanbul-maps", "o/strasse",
      "o/straße-tool", "o/ǆungla", "o/fullwidth",  "o/café",           "o/cafe",
      "o/tool-kit", "siyuan-note/siyuan", "o/ab",  "o/١٢٣app",        "o/123app",
      "clash-verge-rev/clash-verge-rev", "x/clash-verge-rev", "o/foo-1.2-bar", "o/foo12bar",
      "noslash", "o/"};
  // Five repositories are missing here because they must find nothing: "o/fullwidth", "o/ab",
  // "o/123app", "noslash" and "o/". Both "foo" repositories take entry 16: it loses its tail
  // "2.0", which leaves the same key as entry 17, and it comes first.
  std::map<std::string, std::string> expected = {
      {"o/σίσυφος", "1"},   {"o/ΣΊΣΥΦΟΣ", "1"},  {"o/istanbul-maps", "2"}, {"o/i̇stanbul-maps", "2"},
      {"o/strasse", "3"},   {"o/straße-tool", "4"}, {"o/ǆungla", "5"},
      {"o/café", "7"},     {"o/cafe", "8"},
      {"o/tool-kit", "9"},  {"siyuan-note/siyuan", "11"}, {"o/١٢٣app", "13"},
      {"clash-verge-rev/clash-verge-rev", "14"}, {"x/clash-verge-rev", "15"},
      {"o/foo-1.2-bar", "16"}, {"o/foo12bar", "16"},
  };
  auto found = match_installed(repos, entries);
  EXPECT_EQ(found, expected);
  // The same answers entry by entry, as display_name_matches tells them.
  for (const auto& repo : repos) {
    // A plain scan serves as the reference. It tries the name and the alias on one entry before it
    // goes to the next, so the earliest entry wins whichever of the two matched:
    // "clash-verge-rev/clash-verge-rev" gets 14 by its alias although 15 carries its name.
    auto slash = repo.find('/');
    std::string name = slash == std::string::npos ? "" : repo.substr(slash + 1);
    auto alias = display_name_aliases().find(repo);
    std::optional<std::string> first;
    for (const auto& e : entries)
      if (display_name_matches(e.display_name, name) ||
          (alias != display_name_aliases().end() && display_name_matches(e.display_name, alias->second))) {
        first = e.display_version;
        break;
      }
    // Comparing optionals keeps a repository that was not found apart from one found with an empty
    // version.
    EXPECT_EQ(found.contains(repo) ? std::optional(found.at(repo)) : std::nullopt, first) << repo;
  }
}

// The code is written as 32 unsigned bits without leading zeros: 43 is 2 * 16 + 11, so "0x2B", and
// -1 becomes "0xFFFFFFFF".
TEST(WingetTest, ExitCodesInUpperCaseHex) {
  EXPECT_EQ(exit_code_text(1), "0x1");
  EXPECT_EQ(exit_code_text(43), "0x2B");
  EXPECT_EQ(exit_code_text(-1), "0xFFFFFFFF");
  EXPECT_EQ(exit_code_text(0x8A15002B), "0x8A15002B");
}

// The last line of a fitting length is taken, without the spaces around it. The 300 hashes are too
// long, so the message before them is chosen; "abcde" with five characters is too short, while six
// are enough. If no line fits, the failure text ends after the code.
TEST(WingetTest, ChosenLineSkipsLongAndShortLines) {
  std::string progress(300, '#');
  std::string message = "  No package found matching input criteria.  ";  // 42 characters trimmed
  EXPECT_EQ(winget_failure_text(43, "start\n" + message + "\r\n" + progress + "\n"),
            "WinGet 未完成操作（0x2B）。No package found matching input criteria.");
  EXPECT_EQ(chosen_output_line("earlier line\nabcde\n"), "earlier line");
  EXPECT_EQ(chosen_output_line("abc\n\n  \n"), "");
  EXPECT_EQ(winget_failure_text(1, ""), "WinGet 未完成操作（0x1）。");
  EXPECT_EQ(chosen_output_line("中文六个字符\n"), "中文六个字符");  // characters, not bytes
}

// 240 characters still fit and 241 do not, in which case the line before is taken. A lone "\r" at
// the very end is the 241st character here.
TEST(WingetTest, LineEndsAndTheLengthLimit) {
  const std::string fits(240, 'x');
  struct Case {
    std::string output;
    std::string chosen;
  } cases[] = {
      {"earlier line\n" + fits, fits},
      {"earlier line\n" + fits + "\r\n", fits},
      {"earlier line\n" + fits + "x", "earlier line"},
      // Only a "\r" before "\n" ends a line; a last one of its own counts.
      {"earlier line\n" + fits + "\r", "earlier line"},
      {"earlier line\r\r\n", "earlier line"},
      {"no end of line", "no end of line"},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen_output_line(c.output), c.chosen) << c.output;
}

// Gives each test a folder of its own as LOCALAPPDATA, with a shell script in the place where
// winget.exe is looked for. A test calls write_winget() before run_winget(); the script finds the
// folder again through the same variable, which it inherits.
class FakeWinget : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zarnix-winget-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An aborted run may have left a folder of the same name, and its files would be taken for
    // this test's.
    fs::remove_all(root_);
    fs::create_directories(root_ / "Microsoft/WindowsApps");
    // The value is copied before setenv() replaces it. getenv() gives null for an unset variable,
    // from which no std::string can be built, so an empty text stands for it.
    saved_ = std::getenv("LOCALAPPDATA") ? std::getenv("LOCALAPPDATA") : "";
    setenv("LOCALAPPDATA", root_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_.empty()) unsetenv("LOCALAPPDATA"); else setenv("LOCALAPPDATA", saved_.c_str(), 1);
    fs::remove_all(root_);
  }
  void write_winget(const std::string& body) {
    auto path = root_ / "Microsoft/WindowsApps/winget.exe";
    // The temporary stream closes at the end of this statement. The script must be complete and no
    // longer open for writing when it is started, or Linux refuses to run it.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    // A newly written file has no execute permission, and without it the script could not be
    // started.
    fs::permissions(path, fs::perms::owner_all);
  }
  // Reads what the script wrote, spaces included; if it never ran, there is no file and the result
  // is empty.
  std::string args_seen() {
    std::ifstream in(root_ / "args");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
  std::string saved_;
};

TEST_F(FakeWinget, InstallAndUpgradePassTheArgumentsInOrder) {
  // The script writes a space after each argument, hence the one at the end of the expected texts.
  // `read` succeeds only if standard input holds a line, so exit code 9 would show that WinGet had
  // been given input; at end of file the script goes on to exit 0.
  write_winget("printf '%s ' \"$@\" > \"$LOCALAPPDATA/args\"\nread line && exit 9\nexit 0\n");
  ASSERT_TRUE(run_winget("Genymobile/scrcpy", false));
  EXPECT_EQ(args_seen(),
            "install --id Genymobile.scrcpy --exact --source winget --interactive "
            "--disable-interactivity ");
  // The package id is not the repository name with a dot for the slash: "eythaann/Seelen-UI" has
  // the id "Seelen.SeelenUI".
  ASSERT_TRUE(run_winget("eythaann/Seelen-UI", true));
  EXPECT_EQ(args_seen(),
            "upgrade --id Seelen.SeelenUI --exact --source winget --interactive "
            "--disable-interactivity ");
}

TEST_F(FakeWinget, OutputAfterANulByteStillCounts) {
  // The shell's printf turns \000 into a NUL byte. Output handled as a C string would end there
  // and lose the line with the reason.
  write_winget("printf 'Found a package\\000\\nInstaller hash does not match\\n'\nexit 2\n");
  EXPECT_EQ(run_winget("alacritty/alacritty", false).error().text,
            "WinGet 未完成操作（0x2）。Installer hash does not match");
}

TEST_F(FakeWinget, FailuresAndPresence) {
  // The six hashes on standard error would be long enough to be chosen, so the expected text also
  // shows that they do not displace the message.
  write_winget("echo 'Installer failed with exit code 1603'\necho '######' >&2\nexit 43\n");
  auto failed = run_winget("microsoft/PowerToys", false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "WinGet 未完成操作（0x2B）。Installer failed with exit code 1603");
  EXPECT_EQ(run_winget("owner/other", false).error().text, "此应用暂不支持 WinGet");
  EXPECT_EQ(winget_repos().size(), 19u);

  // Removing the file, not just overwriting it, also drops its execute permission, which the last
  // case below relies on.
  fs::remove(root_ / "Microsoft/WindowsApps/winget.exe");
  EXPECT_TRUE(winget_repos().empty());
  EXPECT_EQ(run_winget("microsoft/PowerToys", false).error().text,
            "找不到 WinGet，请先更新 Windows 应用安装程序");

  // The file exists now but cannot be executed, which must give another message than a missing
  // WinGet.
  std::ofstream(root_ / "Microsoft/WindowsApps/winget.exe") << "not a program";
  EXPECT_EQ(run_winget("microsoft/PowerToys", false).error().text,
            "无法启动 WinGet，请检查应用安装程序");
}

TEST(InstalledProgramsTest, UserEntriesFirstHiddenSkippedDuplicatesKept) {
  auto root = fs::temp_directory_path() / ("zarnix-apps-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "user");
  fs::create_directories(root / "system");
  // Writes the lines that the entries share, so that each call below shows just what sets its
  // entry apart.
  auto entry = [](const fs::path& p, const std::string& body) {
    std::ofstream(p) << "[Desktop Entry]\nType=Application\n" << body;
  };
  entry(root / "user/b.desktop", "Name=Clash Verge\nX-AppImage-Version=2.1.0\n");
  entry(root / "user/a.desktop", "Name=Hidden Tool\nNoDisplay=true\n");
  entry(root / "user/c.desktop", "Comment=no name\n");
  entry(root / "system/clash.desktop", "Name=Clash Verge\nX-AppImage-Version=1.9.0\n");
  entry(root / "system/x.desktop", "Name=Gone\nHidden=true\n");
  entry(root / "system/y.desktop", "Name=PowerShell 7-x64\n");
  std::ofstream(root / "system/readme.txt") << "ignored";

  // The folders are read in the order given, and one that does not exist is passed over without
  // ending the listing.
  auto programs = platform::list_installed_programs({root / "user", root / "missing", root / "system"});
  // The lines below index the list, so a wrong size has to end the test here.
  ASSERT_EQ(programs.size(), 3u);
  EXPECT_EQ(programs[0].display_version, "2.1.0");
  EXPECT_EQ(programs[1].display_version, "1.9.0");
  EXPECT_EQ(programs[2].display_name, "PowerShell 7-x64");
  // Both Clash Verge entries are in the list, and match_installed() takes the first, so the user's
  // 2.1.0 wins over the system's 1.9.0.
  auto found = match_installed({"clash-verge-rev/clash-verge-rev", "PowerShell/PowerShell",
                                "owner/hidden-tool"},
                               programs);
  EXPECT_EQ(found.at("clash-verge-rev/clash-verge-rev"), "2.1.0");
  EXPECT_EQ(found.at("PowerShell/PowerShell"), "");
  EXPECT_FALSE(found.contains("owner/hidden-tool"));
  fs::remove_all(root);
}

// An empty variable counts as unset and gives the default folders. Empty parts of the list are
// dropped: "/a::/b:" gives the same folders as "/a:/b".
TEST(InstalledProgramsTest, UserFolderFirstThenSystemFolders) {
  struct Case {
    const char* data_home;  // nullptr: unset
    const char* data_dirs;
    std::vector<fs::path> folders;
  } cases[] = {
      {"/d/home", "/a:/b", {"/d/home/applications", "/a/applications", "/b/applications"}},
      {nullptr, nullptr,
       {"/h/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
      {"", "", {"/h/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
      {"/d/home", "/a::/b:", {"/d/home/applications", "/a/applications", "/b/applications"}},
  };
  // Copies the value, since a later setenv() may make the pointer from getenv() invalid, and keeps
  // an unset variable apart from an empty one.
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  auto put = [](const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
  };
  auto home = saved("HOME"), data_home = saved("XDG_DATA_HOME"), data_dirs = saved("XDG_DATA_DIRS");
  // With a fixed home the default user folder is known: "/h/.local/share/applications".
  setenv("HOME", "/h", 1);
  for (const auto& c : cases) {
    put("XDG_DATA_HOME", c.data_home ? std::optional<std::string>(c.data_home) : std::nullopt);
    put("XDG_DATA_DIRS", c.data_dirs ? std::optional<std::string>(c.data_dirs) : std::nullopt);
    EXPECT_EQ(platform::application_folders(), c.folders)
        << (c.data_home ? c.data_home : "(unset)") << " " << (c.data_dirs ? c.data_dirs : "(unset)");
  }
  // The loop uses EXPECT and not ASSERT, so a failed case still reaches these lines and later
  // tests see the old environment.
  put("HOME", home);
  put("XDG_DATA_HOME", data_home);
  put("XDG_DATA_DIRS", data_dirs);
}

TEST(InstalledProgramsTest, OnlyATrueFlagHidesAnEntry) {
  auto root = fs::temp_directory_path() / ("zarnix-flags-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  struct Case {
    const char* lines;
    bool listed;
  } cases[] = {
      {"NoDisplay=true\n", false},
      {"Hidden=true\n", false},
      {"NoDisplay=false\nHidden=false\n", true},
      {"NoDisplay=yes\n", true},  // not a boolean: like a value of another type
      {"Hidden=\n", true},
      {"", true},
  };
  // Each round overwrites the same file, so the folder holds one entry and the list has one
  // program or none.
  for (const auto& c : cases) {
    std::ofstream(root / "app.desktop") << "[Desktop Entry]\nType=Application\nName=Tool\n" << c.lines;
    EXPECT_EQ(platform::list_installed_programs({root}).size(), c.listed ? 1u : 0u) << c.lines;
  }
  // An entry whose Name is not text is skipped; one whose version is not text has none.
  std::ofstream(root / "app.desktop") << "[Desktop Entry]\nName=Tool\nX-AppImage-Version=\xff" "1.0\n";
  // The byte 0xFF never occurs in UTF-8, so the version just written is not text. Its literal is
  // split after \xff because the escape would otherwise take in the digit 1 as well.
  auto programs = platform::list_installed_programs({root});
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0].display_version, "");
  // No split is needed here, as "T" is not a hexadecimal digit.
  std::ofstream(root / "app.desktop") << "[Desktop Entry]\nName=\xffTool\n";
  EXPECT_TRUE(platform::list_installed_programs({root}).empty());
  fs::remove_all(root);
}

}  // namespace
}  // namespace zarnix::install
