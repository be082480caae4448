// What the program makes of the two documents built into it.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalog/catalog.h"
#include "embedded/builtin_catalog.h"
#include "embedded/manifest_catalog.h"
#include "util/json.h"

namespace zarnix::catalog {
namespace {

// The host that download addresses are checked against: parse_catalog keeps an entry when its
// address lies there under the entry's own repository.
constexpr std::string_view kWeb = "github.com";

TEST(BuiltinDataTest, BuiltinCopy) {
  std::string_view text = embedded::builtin_catalog;
  auto newline = text.find('\n');
  // The one newline allowed is the last character; an earlier one would mean that the copy is not
  // compact.
  EXPECT_TRUE(newline == std::string_view::npos || newline == text.size() - 1)
      << "compact, on one line";
  auto all = json::parse_strict(text);
  ASSERT_TRUE(all);
  // parse_strict reads the JSON without the entry rules, so this is the raw count. parse_catalog
  // below keeps 249 of the 587 and drops the other 338.
  EXPECT_EQ((*all)["apps"].size(), 587u);

  auto parsed = parse_catalog(text, kWeb);
  ASSERT_TRUE(parsed) << parsed.error().text;
  EXPECT_EQ(parsed->generated_at, "2026-12-17T10:08:36.998Z");
  ASSERT_EQ(parsed->apps.size(), 249u);
  EXPECT_EQ(parsed->apps[0]["fullName"], "clash-verge-rev/clash-verge-rev");
  EXPECT_EQ(parsed->apps[1]["fullName"], "Genymobile/scrcpy");
  EXPECT_EQ(parsed->apps[2]["fullName"], "microsoft/PowerToys");
}

TEST(BuiltinDataTest, CuratedOverlay) {
  std::string_view text = embedded::manifest_catalog;
  std::size_t lf = std::count(text.begin(), text.end(), '\n');
  std::size_t crlf = 0;
  // Steps two characters past each pair found, so a pair counts once. Each CRLF holds one LF, so
  // equal counts mean that no LF stands without its CR.
  for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
       at = text.find("\r\n", at + 2))
    ++crlf;
  EXPECT_GT(lf, 150u) << "indented";
  EXPECT_EQ(crlf, lf) << "every line ends with CRLF";

  auto parsed = parse_catalog(text, kWeb);
  ASSERT_TRUE(parsed) << parsed.error().text;
  EXPECT_EQ(parsed->generated_at, "2026-12-18T09:30:19.414Z");
  ASSERT_EQ(parsed->apps.size(), 150u);
  const SortedJson& first = parsed->apps[0];
  EXPECT_EQ(first["fullName"], "ActivityWatch/activitywatch");
  EXPECT_EQ(first["title"], "ActivityWatch");
  EXPECT_EQ(first["summary"], "在本地统计应用和窗口使用时间");
  EXPECT_EQ(first["categories"], SortedJson::array({"productivity"}));
  EXPECT_EQ(first["manifest"], "Extras/activitywatch.json");

  const std::vector<std::string> kCategories{"productivity", "developer", "system",  "graphics",
                                             "media",        "network",   "reading", "games",
                                             "privacy",      "communication", "ai"};
  int extras = 0, main = 0, sha256 = 0, sha512 = 0;
  for (const SortedJson& e : parsed->apps) {
    SCOPED_TRACE(e["fullName"].get<std::string>());
    EXPECT_TRUE(e["title"].is_string());
    ASSERT_TRUE(e["summary"].is_string());
    EXPECT_EQ(e["summary"].get<std::string>().find('\n'), std::string::npos);
    // Checked before element 0 is read; the merge later takes localCategory from it.
    ASSERT_EQ(e["categories"].size(), 1u);
    EXPECT_NE(std::find(kCategories.begin(), kCategories.end(), e["categories"][0]),
              kCategories.end());
    std::string path = e["manifest"].get<std::string>();
    // A bool adds 0 or 1. The totals below, 120 and 30, make up all 150 entries, so a path under a
    // third directory would leave them short.
    extras += path.starts_with("Extras/");
    main += path.starts_with("Main/");
    std::string digest = e["downloads"]["windows"]["digest"].get<std::string>();
    // Seven is the length of either prefix; 64 and 128 are the lengths of 32 and 64 bytes in
    // hexadecimal. Prefix and length are tested, not the digits themselves.
    sha256 += digest.starts_with("sha256:") && digest.size() == 7 + 64;
    sha512 += digest.starts_with("sha512:") && digest.size() == 7 + 128;
  }
  EXPECT_EQ(extras, 120);
  EXPECT_EQ(main, 30);
  EXPECT_EQ(sha256, 149);
  EXPECT_EQ(sha512, 1);
}

TEST(BuiltinDataTest, CatalogueInForceAtFirstStart) {
  auto chosen = choose_catalog(embedded_sources(std::string(kWeb)), std::nullopt);
  ASSERT_TRUE(chosen) << chosen.error().text;
  EXPECT_EQ(chosen->generated_at, "2026-12-17T10:08:36.998Z");
  // 249 published entries plus 150 curated ones. A curated entry that matched a published one
  // would be merged into it and not appended, so 399 also says that no name is in both. Published
  // entries come first, which puts the first curated one at index 249.
  ASSERT_EQ(chosen->apps.size(), 399u);
  EXPECT_EQ(chosen->apps[0]["fullName"], "clash-verge-rev/clash-verge-rev");
  EXPECT_FALSE(chosen->apps[0].contains("manifest"));
  EXPECT_EQ(chosen->apps[249]["fullName"], "ActivityWatch/activitywatch");
  EXPECT_EQ(chosen->apps[249]["localCategory"], "productivity");

  // Screenshots are pictures of the apps' own repositories, pinned to a commit.
  const std::string raw = "https://raw.githubusercontent.com/";
  int with_shots = 0;
  for (const SortedJson& e : chosen->apps) {
    // contains has to come first: operator[] on a const value must not be given an absent key.
    if (!e.contains("screenshots") || e["screenshots"].is_null()) continue;
    ++with_shots;
    ASSERT_EQ(e["screenshots"].size(), 1u);
    const std::string shot = e["screenshots"][0].get<std::string>();
    // The closing slash keeps out a repository whose name merely begins with this one.
    const std::string repo = raw + e["fullName"].get<std::string>() + "/";
    EXPECT_TRUE(shot.starts_with(repo)) << shot;
    // The next slash must come 40 characters on, the length of a full commit id in hexadecimal, so
    // a branch name such as main fails.
    EXPECT_EQ(shot.find('/', repo.size()), repo.size() + 40) << shot;
  }
  EXPECT_EQ(with_shots, 94);
  EXPECT_EQ(chosen->apps[0]["screenshots"][0],
            raw + "clash-verge-rev/clash-verge-rev/e11b74206d0eb9b9e47a3dc39dc3939ab4c6b473/docs/preview_dark.png");
}

}  // namespace
}  // namespace zarnix::catalog
