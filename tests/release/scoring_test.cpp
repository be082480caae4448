/*
 * Checks how release files are scored and ranked for one machine, and how that machine's
 * architecture is read from the environment. Helpers build an asset whose download address matches
 * its name and reduce the scorer's answer to a number or nothing, so table rows can pair a name
 * with a score. Later tests go through score_github_asset, which adds a catalogue match, and then
 * sort_scored_assets, which puts the best file first.
 */
#include "release/scoring.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zarnix::release {
namespace {

constexpr std::string_view kRepo = "Acme/app";
constexpr std::string_view kWeb = "github.com";
const std::string kBase = "https://github.com/Acme/app/releases/download/v1.0/";

Asset file(std::string name, std::uint64_t size = 1000) {
  std::string url = kBase + name;
  // Spaces alone are escaped. The search resumes at the percent sign just written, so it moves on
  // to the next space.
  for (std::size_t at = url.find(' '); at != std::string::npos; at = url.find(' ', at))
    url.replace(at, 1, "%20");
  return Asset{std::move(name), size, std::nullopt, std::move(url)};
}

Asset at_url(std::string name, std::string url) {
  return Asset{std::move(name), 1000, std::nullopt, std::move(url)};
}

// Gives an optional int that compares directly with the numbers in the tables. Nothing is
// confirmed by default, so a plain tool.zip is rejected unless a test passes Confirmed::Yes.
std::optional<int> score(const Asset& a, std::string_view target,
                         Confirmed confirmed = Confirmed::No) {
  auto s = score_release_asset(a, kRepo, target, confirmed, kWeb);
  if (!s) return std::nullopt;
  return *s;
}

constexpr std::optional<int> kRejected = std::nullopt;

TEST(MachineArch, Variables) {
  using O = std::optional<std::string>;
  struct Case {
    // An empty optional is an unset variable, an empty string a set one. The first variable that
    // is set decides; case is ignored, and an unrecognised value such as ia64 gives x64.
    O wow64, arch;
    std::string want;
  } cases[] = {
      {"ARM64", "x86", "ARM64"},  // the 64-bit view wins over a 32-bit process's
      {std::nullopt, "amd64", "x64"},
      {std::nullopt, "x86", "x86"},
      {std::nullopt, "ia64", "x64"},
      {"arm64", std::nullopt, "ARM64"},
      {"", "x86", "x64"},  // present but empty: still the first variable
      {std::nullopt, std::nullopt, "x64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(machine_arch_from(c.wow64, c.arch), c.want)
        << c.wow64.value_or("-") << " " << c.arch.value_or("-");
  }
}

TEST(MachineArch, ReadsTheEnvironmentOnEveryCall) {
  const char* saved_wow = std::getenv("PROCESSOR_ARCHITEW6432");
  const char* saved = std::getenv("PROCESSOR_ARCHITECTURE");
  // Copied before the first change, because setenv and unsetenv may invalidate the pointers that
  // getenv returned.
  std::optional<std::string> keep_wow = saved_wow ? std::optional<std::string>(saved_wow) : std::nullopt;
  std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;

  unsetenv("PROCESSOR_ARCHITEW6432");
  setenv("PROCESSOR_ARCHITECTURE", "x86", 1);
  EXPECT_EQ(machine_arch(), "x86");
  setenv("PROCESSOR_ARCHITEW6432", "ARM64", 1);
  EXPECT_EQ(machine_arch(), "ARM64");
  setenv("PROCESSOR_ARCHITEW6432", "\xff", 1);  // not UTF-8: the next variable counts
  EXPECT_EQ(machine_arch(), "x86");
  // Neither variable: "x64" whatever processor the kernel reports.
  unsetenv("PROCESSOR_ARCHITEW6432");
  unsetenv("PROCESSOR_ARCHITECTURE");
  EXPECT_EQ(machine_arch(), "x64");

  // The environment is shared by the whole process, so later tests must find it unchanged. A
  // variable that was unset is removed rather than emptied, since an empty one still counts as
  // set.
  if (keep_wow) setenv("PROCESSOR_ARCHITEW6432", keep_wow->c_str(), 1);
  else unsetenv("PROCESSOR_ARCHITEW6432");
  if (keep) setenv("PROCESSOR_ARCHITECTURE", keep->c_str(), 1);
  else unsetenv("PROCESSOR_ARCHITECTURE");
}

TEST(Scoring, KindAndProcessor) {
  struct Case {
    std::string name;
    std::string target;
    // Empty when the machine cannot run the file, when the name marks another platform, a debug
    // build or sources, or when a zip gives no hint of Windows: tool.zip fails where tool-win.zip
    // gets 1 + 10 = 11.
    std::optional<int> want;
  } cases[] = {
      {"app-1.0-x64-setup.exe", "x64", 27},
      {"app-1.0-setup.exe", "x64", 17},
      {"app-1.0-win32-setup.exe", "x64", 7},
      {"app-1.0-arm64.exe", "x64", kRejected},
      {"app-x64.msi", "x86", kRejected},
      {"app-amd64.zip", "x86", kRejected},
      {"app-i386.msi", "x86", 26},
      {"app.msi", "x86", 16},
      {"app-aarch64.msix", "ARM64", 25},
      {"app-x64.msix", "ARM64", 5},
      {"app.msix", "ARM64", 15},
      {"app-x86_64.exe", "x64", 24},
      {"app-x86_64.exe", "x86", kRejected},
      {"app-win32.exe", "ARM64", 4},  // x86 files stay on 64-bit machines, without bonus
      {"App.Installer.exe", "x64", 17},
      {"app.appxbundle", "x64", 15},
      {"app.msixbundle", "x86", 15},
      {"tool.zip", "x64", kRejected},
      {"tool-win.zip", "x64", 11},
      {"tool-portable.zip", "x64", 11},
      {"tool-win64.zip", "x64", 21},
      {"app.exe.sig", "x64", kRejected},
      {"app.tar.gz", "x64", kRejected},
      {"app.dmg", "x64", kRejected},
      {"app.AppImage", "x64", kRejected},
      {"app", "x64", kRejected},
      {"app.pdb", "x64", kRejected},
      {"app.pdb.zip", "x64", kRejected},
      {"OBS-Studio-30.2.3-Windows-PDBs.zip", "x64", kRejected},
      {"app-pdbs.exe", "x64", kRejected},
      {"pdbsync-win.zip", "x64", 11},  // the word needs its dot
      {"app-linux.exe", "x64", kRejected},
      {"app-macos.msi", "x64", kRejected},
      {"app-debug.exe", "x64", kRejected},
      {"app-src.zip", "x64", kRejected},
      {"app-src", "x64", kRejected},
      {"app.nupkg", "x64", kRejected},
      {"uninstall.exe", "x64", kRejected},
      {"app.exe.blockmap", "x64", kRejected},
  };
  for (const auto& c : cases) EXPECT_EQ(score(file(c.name), c.target), c.want) << c.name << " on " << c.target;
}

// Debug symbols and 32-bit ARM builds are named by a whole word anywhere in the
// name; a word inside a longer one does not count.
TEST(Scoring, SymbolArchivesAndArmWords) {
  // A symbol word outweighs a fitting architecture: tool-win64.zip scores 21 on x64, yet
  // App-1.0-win64-dbgsym.zip is rejected there, as these two names are on all three targets.
  const std::string pdbs = "pdbs-for-git-64-bit-2.47.1.1.windows.1.4b4ff4b-64-bit.zip";
  const std::string pdbs_arm = "pdbs-for-git-arm64-2.47.1.1.windows.1.4b4ff4b-arm64.zip";
  struct Case {
    std::string name;
    // A 32-bit ARM word counts as a match on ARM64, 4 + 20 = 24 for app-1.0-arm.exe, and rejects
    // the file elsewhere. In armor-win64.zip just win64 counts, giving 21, nothing and 1. The word
    // ia32 is not read as an architecture, so that setup file gets 7 + 10 = 17 on each machine.
    std::optional<int> x64, x86, arm64;
  } cases[] = {
      {pdbs, kRejected, kRejected, kRejected},
      {pdbs_arm, kRejected, kRejected, kRejected},
      {"App-1.0-win64-dbgsym.zip", kRejected, kRejected, kRejected},
      {"app_dbgsym-setup.exe", kRejected, kRejected, kRejected},
      {"App-1.0-debug-symbols-win.zip", kRejected, kRejected, kRejected},
      {"app-1.0-x64-pdb-win.zip", kRejected, kRejected, kRejected},
      {"PDB_app-setup.exe", kRejected, kRejected, kRejected},
      {"pdbsync-win.zip", 11, 11, 11},
      {"app-1.0-arm.exe", kRejected, kRejected, 24},
      {"app-1.0-ARM-setup.exe", kRejected, kRejected, 27},
      {"app_armhf.msi", kRejected, kRejected, 26},
      {"app(armv7).msix", kRejected, kRejected, 25},
      {"app-arm32-win.zip", kRejected, kRejected, 21},
      {"farm-setup.exe", 17, 17, 17},
      {"alarm.msi", 16, 16, 16},
      {"armor-win64.zip", 21, kRejected, 1},
      {"app-1.0-ia32-setup.exe", 17, 17, 17},
      {"app-1.0-x86.exe", 4, 24, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(score(file(c.name), "x64"), c.x64) << c.name << " on x64";
    EXPECT_EQ(score(file(c.name), "x86"), c.x86) << c.name << " on x86";
    EXPECT_EQ(score(file(c.name), "ARM64"), c.arm64) << c.name << " on ARM64";
  }
}

// What one release offers per machine, in order.
TEST(Scoring, OfferedFilesOfOneRelease) {
  const std::vector<std::string> release{
      "pdbs-for-git-64-bit-2.47.1.1.windows.1.4b4ff4b-64-bit.zip",
      "pdbs-for-git-arm64-2.47.1.1.windows.1.4b4ff4b-arm64.zip",
      "App-1.0-win64-dbgsym.zip",
      "App-1.0-portable.zip",
      "App-1.0-x64-setup.exe",
      "App-1.0-arm64-setup.exe",
      "App-1.0-setup.exe",
      "app-1.0-arm.exe",
      "App-1.0-ia32.exe",
  };
  struct Case {
    std::string target;
    // Best first. On ARM64 the scores are 27, 24, 17, 14, 11 and 7: the x64 installer is still
    // offered, but below the portable zip, because its architecture adds nothing there.
    std::vector<std::string> offered;
  } cases[] = {
      {"x64", {"App-1.0-x64-setup.exe", "App-1.0-setup.exe", "App-1.0-ia32.exe", "App-1.0-portable.zip"}},
      {"x86", {"App-1.0-setup.exe", "App-1.0-ia32.exe", "App-1.0-portable.zip"}},
      {"ARM64",
       {"App-1.0-arm64-setup.exe", "app-1.0-arm.exe", "App-1.0-setup.exe", "App-1.0-ia32.exe",
        "App-1.0-portable.zip", "App-1.0-x64-setup.exe"}},
  };
  for (const auto& c : cases) {
    std::vector<ScoredAsset> accepted;
    for (const auto& name : release)
      if (auto scored = score_github_asset(file(name), kRepo, c.target, std::nullopt, kWeb))
        accepted.push_back(std::move(*scored));
    sort_scored_assets(accepted);
    std::vector<std::string> names;
    for (const auto& s : accepted) names.push_back(s.asset.name);
    EXPECT_EQ(names, c.offered) << c.target;
  }
}

// Confirmation replaces the Windows hint that a zip otherwise needs, but does not admit another
// archive format.
TEST(Scoring, ConfirmedZipIsAccepted) {
  EXPECT_EQ(score(file("tool.zip"), "x64", Confirmed::Yes), 11);
  EXPECT_EQ(score(file("tool.7z"), "x64", Confirmed::Yes), kRejected);
}

// Windows reserves device names whatever the extension, so the part before the first dot is
// compared, ignoring case: Aux.tar.msi fails for Aux, while com10 and con1 are ordinary names. The
// last two rows mark the length limit: 161 letters plus ".exe" make 165 bytes and pass, one more
// byte does not.
TEST(Scoring, NamesThatCannotBePublished) {
  struct Case {
    std::string name;
    std::optional<int> want;
  } cases[] = {
      {"CON.exe", kRejected},
      {"nul.msi", kRejected},
      {"com1.exe", kRejected},
      {"lpt9-setup.exe", 17},  // stem "lpt9-setup"
      {"con1.exe", 14},
      {"com10.exe", 14},
      {"Aux.tar.msi", kRejected},
      {".hidden.exe", kRejected},
      {"app\xc3\xa9.exe", kRejected},  // a non-ASCII letter
      {"app;x.exe", kRejected},
      {"app (1)+x_y.exe", 14},
      {std::string(161, 'a') + ".exe", 14},  // 165 bytes
      {std::string(162, 'a') + ".exe", kRejected},
  };
  for (const auto& c : cases) EXPECT_EQ(score(file(c.name), "x64"), c.want) << c.name;
}

// An empty file is rejected, and 16 GiB, or 17,179,869,184 bytes, is the largest size accepted.
TEST(Scoring, Size) {
  EXPECT_EQ(score(file("app.exe", 0), "x64"), kRejected);
  EXPECT_EQ(score(file("app.exe", 17'179'869'184), "x64"), 14);
  EXPECT_EQ(score(file("app.exe", 17'179'869'185), "x64"), kRejected);
}

// The address must be https, name the expected host and repository in either case, and hold one
// plain tag segment followed by the file name. In the file part the escapes for space, plus and
// parentheses are decoded, so a%2Bb%20%28x%29.exe becomes "a+b (x).exe", which must equal the
// asset name exactly. An escape in the tag is refused, not decoded.
TEST(Scoring, DownloadAddress) {
  struct Case {
    std::string name, url;
    std::optional<int> want;
  } cases[] = {
      {"App Setup 1.0.exe", kBase + "App%20Setup%201.0.exe", 17},
      {"App Setup 1.0.exe", kBase + "App.Setup.1.0.exe", kRejected},
      {"a+b (x).exe", kBase + "a%2Bb%20%28x%29.exe", 14},
      {"a+b.exe", kBase + "a%2bb.exe", 14},
      {"app.exe", kBase + "%61pp.exe", kRejected},  // no other escape is decoded
      {"app.exe", kBase + "APP.exe", kRejected},     // the file part keeps its case
      {"app.exe", "https://GitHub.com/acme/APP/releases/download/v1/app.exe", 14},
      {"app.exe", "https://github.com:443/Acme/app/releases/download/v1/app.exe", kRejected},
      {"app.exe", "https://evil.com/Acme/app/releases/download/v1/app.exe", kRejected},
      {"app.exe", "http://github.com/Acme/app/releases/download/v1/app.exe", kRejected},
      {"app.exe", "https://github.com/Acme/other/releases/download/v1/app.exe", kRejected},
      {"app.exe", "https://github.com/Acme/app/releases/download/app.exe", kRejected},
      {"app.exe", "https://github.com/Acme/app/releases/download//app.exe", kRejected},
      {"app.exe", "https://github.com/Acme/app/releases/download/v1%2E0/app.exe", kRejected},
      {"app.exe", "https://github.com/Acme/app/releases/download/v1%2e0/app.exe", kRejected},
      {"app.exe", "https://github.com/Acme/app/releases/download/../app.exe", kRejected},
      {"app.exe", "https://github.com/Acme/app/releases/download/./app.exe", kRejected},
      {"app.exe", "https://github.com/Acme/app/releases/download/v1?x/app.exe", kRejected},
      {"app.exe", "https://github.com/Acme/app/releases/download/v1#x/app.exe", kRejected},
      {"app.exe", "https://github.com/Acme/app/releases/download/v1\\x/app.exe", kRejected},
      {"app.exe", "https://github.com/Acme/app/releases/download/v1.0/app.exe", 14},
      {"app.exe", "https://github.com/Acme/app/releases/download/v1/x/app.exe", kRejected},
  };
  for (const auto& c : cases) EXPECT_EQ(score(at_url(c.name, c.url), "x64"), c.want) << c.url;
}

// A catalogue entry that agrees with the release file, here in name and size, confirms it. That
// admits a plain zip and fills in a digest the file lacks.
TEST(Scoring, GithubAssetTakesTheCatalogueDigestOnlyWhenConfirmed) {
  const std::string digest = "sha256:" + std::string(64, 'a');
  Asset catalog = file("tool.zip", 500);
  catalog.digest = digest;

  auto confirmed = score_github_asset(file("tool.zip", 500), kRepo, "x64", catalog, kWeb);
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->score, 11);
  EXPECT_EQ(confirmed->asset.digest, digest);

  // Another size: not confirmed, and a plain zip is then rejected.
  EXPECT_FALSE(score_github_asset(file("tool.zip", 501), kRepo, "x64", catalog, kWeb));
  EXPECT_FALSE(score_github_asset(file("tool.zip", 500), kRepo, "x64", std::nullopt, kWeb));

  // GitHub's own digest stays, even an invalid one.
  Asset own = file("tool.zip", 500);
  own.digest = "md5:xyz";
  // The catalogue match is still what lets this plain zip through, even though its digest is not
  // taken over.
  auto kept = score_github_asset(own, kRepo, "x64", catalog, kWeb);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->asset.digest, "md5:xyz");
}

TEST(Scoring, Order) {
  // Dereferences the score unchecked, so a name passed here must be one that x64 accepts.
  auto scored = [](std::string name) {
    Asset a = file(std::move(name));
    return ScoredAsset{*score_release_asset(a, kRepo, "x64", Confirmed::No, kWeb), a};
  };
  std::vector<ScoredAsset> list{scored("app-1.0-win32-setup.exe"),
                                scored("MyApp-WebView2-setup.exe"), scored("app-1.0-setup.exe"),
                                scored("MyApp-setup.exe"), scored("app-1.0-x64-setup.exe"),
                                scored("b-setup.exe"), scored("a-setup.exe")};
  // Five files score 17, and among them the shorter name comes first: 11 characters for
  // b-setup.exe, 15 for MyApp-setup.exe, 17 for app-1.0-setup.exe and 24 for
  // MyApp-WebView2-setup.exe.
  sort_scored_assets(list);  // b-setup.exe and a-setup.exe tie: they keep their order
  std::vector<std::string> names;
  for (const auto& s : list) names.push_back(s.asset.name);
  EXPECT_EQ(names, (std::vector<std::string>{"app-1.0-x64-setup.exe", "b-setup.exe", "a-setup.exe",
                                             "MyApp-setup.exe", "app-1.0-setup.exe",
                                             "MyApp-WebView2-setup.exe", "app-1.0-win32-setup.exe"}));
  EXPECT_EQ(asset_sort_key(list.front()), std::make_tuple(std::uint8_t{27}, false, std::size_t{21}));
}

}  // namespace
}  // namespace zarnix::release
