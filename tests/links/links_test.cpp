/*
 * Checks the link helpers that validate an owner/name text, build page and search addresses, and
 * hand addresses or paths to the desktop. RecordingDesktop takes the place of a real one: it keeps
 * what was opened or shown, and setting refuse makes its calls fail, so a test can compare both
 * the returned result and what got through. Failures are compared by their exact message, so
 * rewording one in the library breaks these tests.
 */
#include "links/links.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/recording_desktop.h"

namespace zarnix::links {
namespace {

using testing::RecordingDesktop;

constexpr std::string_view kWeb = "github.com";

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(IsValidRepoTest, Table) {
  // The longest part accepted on either side of the slash; the rows that append one more "a" make
  // 121 and are refused.
  const std::string owner120 = repeat("a", 120);
  struct Case {
    // A std::string rather than a C string, so that the row with an embedded NUL keeps all four of
    // its bytes.
    std::string text;
    bool valid;
  } cases[] = {
      {"a/b", true},
      {"Kiln-Orchard/palmcat", true},
      {"a.b-c_d/E.F-g_9", true},
      {"a/b.", true},
      {owner120 + "/" + owner120, true},
      {owner120 + "a/b", false},
      {"a/" + owner120 + "a", false},
      {"ab", false},
      {"/b", false},
      {"a/", false},
      {".a/b", false},
      {"a/.b", false},
      {"a/b/c", false},
      {"a/b ", false},
      {" a/b", false},
      {"a b/c", false},
      {"ä/b", false},
      {"a/ü", false},
      {"a:b/c", false},
      {std::string("a/b\0", 4), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_repo(c.text), c.valid) << c.text;
}

TEST(OpenExternalTest, OnlyGithubWebPagesReachTheBrowser) {
  RecordingDesktop desktop;
  EXPECT_TRUE(open_external(desktop, kWeb, "https://github.com/a/b"));
  // The desktop accepts everything here, so each refusal comes from the address check. The host
  // must match as a whole, and the scheme must be in lower case.
  for (std::string_view bad :
       {"http://github.com/a/b", "https://github.com.evil.example/a", "https://gist.github.com/a",
        "https://github.com", "https://example.com/github.com/", "file:///etc/passwd",
        "HTTPS://github.com/a"}) {
    auto result = open_external(desktop, kWeb, bad);
    ASSERT_FALSE(result) << bad;
    EXPECT_EQ(result.error().text, "无效的 GitHub 地址");
  }
  auto nul = open_external(desktop, kWeb, std::string_view("https://github.com/a\0b", 22));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().text, "无效的 GitHub 地址");
  EXPECT_EQ(desktop.opened(), std::vector<std::string>{"https://github.com/a/b"});
}

TEST(OpenExternalTest, RefusingDesktopNamesTheBrowser) {
  RecordingDesktop desktop;
  desktop.refuse = true;
  auto result = open_external(desktop, kWeb, "https://github.com/a/b");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "无法打开 GitHub，请检查系统默认浏览器");
}

TEST(RepoPageTest, PageAndReleases) {
  EXPECT_EQ(repo_page("github.test:8443", "a/b", false), "https://github.test:8443/a/b");
  EXPECT_EQ(repo_page(kWeb, "a/b", true), "https://github.com/a/b/releases");
}

TEST(SearchAddressTest, FormEncodedQuery) {
  // Outer white space is trimmed, U+3000 and U+00A0 included, then each inner space becomes its
  // own plus sign: two spaces give "++".
  struct Case {
    std::string query;
    std::string address;
  } cases[] = {
      {"vlc", "https://github.com/search?type=repositories&q=vlc"},
      {"  video  player \t", "https://github.com/search?type=repositories&q=video++player"},
      {"\u3000播放器\u00a0", "https://github.com/search?type=repositories&q=%E6%92%AD%E6%94%BE%E5%99%A8"},
      {"a&b=c#d?e/f+g%", "https://github.com/search?type=repositories&q=a%26b%3Dc%23d%3Fe%2Ff%2Bg%25"},
      {"C++ \"json\"", "https://github.com/search?type=repositories&q=C%2B%2B+%22json%22"},
      {"a*b~c", "https://github.com/search?type=repositories&q=a*b%7Ec"},
  };
  for (const auto& c : cases) {
    auto address = search_address(kWeb, c.query);
    ASSERT_TRUE(address) << c.query;
    EXPECT_EQ(*address, c.address) << c.query;
  }
}

TEST(SearchAddressTest, LengthCountsCodePointsAfterTrimming) {
  // 180 characters take 540 bytes in UTF-8, so a limit counted in bytes would refuse them. The
  // added space and newline make 182, which passes only because trimming comes first.
  const std::string han180 = repeat("汉", 180);
  EXPECT_TRUE(search_address(kWeb, " " + han180 + "\n"));
  for (const std::string& bad : {repeat("汉", 181), std::string(), std::string(" \t\u2003 ")}) {
    auto address = search_address(kWeb, bad);
    ASSERT_FALSE(address);
    EXPECT_EQ(address.error().text, "请输入 1 到 180 个字符");
  }
}

TEST(SearchAddressTest, UnbuildableAddress) {
  for (std::string_view host : {"bad host", "[::1", "a\\b"}) {
    auto address = search_address(host, "x");
    // The dereference in the message is evaluated only when the assertion fails, which is when an
    // address exists.
    ASSERT_FALSE(address) << host << " -> " << *address;
    EXPECT_EQ(address.error().text, "无法生成搜索地址");
  }
}

TEST(SearchGithubTest, OpensTheSearchPage) {
  RecordingDesktop desktop;
  ASSERT_TRUE(search_github(desktop, kWeb, " dark  mode "));
  EXPECT_EQ(desktop.opened(),
            std::vector<std::string>{"https://github.com/search?type=repositories&q=dark++mode"});
  EXPECT_FALSE(search_github(desktop, kWeb, "   "));
  EXPECT_EQ(desktop.opened().size(), 1u);
}

TEST(RevealTest, ExistingPathGoesToTheFileManager) {
  // The process id keeps test processes running side by side out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("zarnix-reveal-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "setup 1.exe";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // shown.
  std::ofstream(file) << "x";

  RecordingDesktop desktop;
  ASSERT_TRUE(reveal_in_explorer(desktop, file, Reveal::SelectItem));
  ASSERT_TRUE(reveal_in_explorer(desktop, dir, Reveal::Folder));
  std::vector<RecordingDesktop::Shown> expected{{file, true}, {dir, false}};
  EXPECT_EQ(desktop.shown(), expected);

  std::filesystem::remove(file);
  auto missing = reveal_in_explorer(desktop, file, Reveal::SelectItem);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "未找到文件，可能已被移动");

  // The directory still exists, so the refusal is the only possible cause of this failure.
  desktop.refuse = true;
  auto refused = reveal_in_explorer(desktop, dir, Reveal::Folder);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "无法打开文件资源管理器");
  EXPECT_EQ(desktop.shown().size(), 2u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zarnix::links
