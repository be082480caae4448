/*
 * Decides whether a release file may be offered for a given processor and gives the accepted ones
 * a score to sort by. A file passes through cheap checks on size and name, then its download
 * address must agree with that name, then words in the lower-cased name rule it out or sort it by
 * kind and processor. The score is a base for the kind plus a bonus for the processor. The code
 * keeps no state between calls: the target is passed in as text, and a catalogue match only
 * loosens the rule for zip files.
 */
#include "release/scoring.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "util/ascii.h"
#include "util/utf8.h"

namespace zarnix::release {
namespace {

// Inclusive: a file of exactly this size still passes, while an empty one is rejected.
constexpr std::uint64_t kMaxSize = 17'179'869'184;  // 16 GiB
constexpr std::size_t kMaxNameBytes = 165;

// "pdbs." too: archives of debug symbols are often named in the plural.
constexpr std::array kRejectedEverywhere{
    "linux",     "android",   "freebsd",       "symbols",   "-debug", "pdb.",  "pdbs.",
    "checksums", "-source",   "-src.",         "uninstall", "preinstallkit", ".blockmap",
    ".nupkg",    ".sig.",     "dbgsym"};
// Debug symbols named by a whole word, wherever it stands ("pdbs-for-app-64-bit.zip").
constexpr std::array kRejectedWords{"pdb", "pdbs"};
constexpr std::array kOtherSystems{"darwin", "macos", "mac-", "-mac.", "osx"};
// Found anywhere in the name, so bare "arm" appears only with separators around it;
// "charm-tool.exe" must not count as an ARM build.
constexpr std::array kArmTokens{"arm64", "arm-64", "arm_64", "aarch64", "armv7", ".arm.", "-arm-"};
// 32-bit ARM builds name their processor as a whole word ("app-1.0-arm.exe").
constexpr std::array kArmWords{"arm", "armv7", "armhf", "arm32"};
// Some of these contain an entry of the x86 list ("x86_64" holds "x86"), so a match here has to
// overrule that list.
constexpr std::array kX64Tokens{"x64",          "x86_64", "x86-64", "amd64",
                                "win64",        "windows-64", "x86.64"};
constexpr std::array kX86Tokens{"win32", "i686", "i386", "x86", "-386"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<const char*, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* w) { return text.find(w) != std::string_view::npos; });
}

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Words are the runs of letters and digits of the lower-cased name.
template <std::size_t N>
bool has_any_word(std::string_view lower, const std::array<const char*, N>& words) {
  // Each pass skips a separator or takes one whole run: "app-1.0-arm.exe" yields app, 1, 0, arm
  // and exe. Upper-case letters would count as separators, so the text must be lower-cased first.
  for (std::size_t at = 0; at < lower.size();) {
    if (!is_word_byte(lower[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < lower.size() && is_word_byte(lower[end])) ++end;
    std::string_view word = lower.substr(at, end - at);
    if (std::any_of(words.begin(), words.end(), [&](const char* w) { return word == w; })) return true;
    at = end;
  }
  return false;
}

bool allowed_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == ' ' || c == '(' || c == ')' || c == '+' || c == '-' || c == '.' || c == '_';
}

// Windows device names, which stay reserved even with an extension. Expects the lower-cased part
// before the first dot.
bool is_reserved_stem(std::string_view stem) {
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement is never replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The base score of the extension, or none for a file that is no Windows
// program.
std::optional<std::uint8_t> base_score(std::string_view lower, Confirmed confirmed) {
  auto dot = lower.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? lower : lower.substr(dot + 1);
  if (ext == "msixbundle" || ext == "appxbundle" || ext == "msix" || ext == "appx") return 5;
  if (ext == "msi") return 6;
  // "uninstall" contains "install" too, but the caller has already rejected such names.
  if (ext == "exe") return contains(lower, "setup") || contains(lower, "install") ? 7 : 4;
  // A zip says little about its system, so it needs a hint in its name or a catalogue match.
  // "darwin" contains "win", which is why the other systems must be ruled out before this call.
  if (ext == "zip" &&
      (confirmed == Confirmed::Yes || contains(lower, "win") || contains(lower, "portable")))
    return 1;
  return std::nullopt;
}

std::optional<std::string> usable_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !unicode::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

TargetArch machine_arch_from(const std::optional<std::string>& wow64_arch,
                             const std::optional<std::string>& arch) {
  // The first variable wins whenever it is present, even if its text is not recognised. A 32-bit
  // process on 64-bit Windows sees "AMD64" there and "x86" in the second, and gets "x64".
  std::string text = wow64_arch ? *wow64_arch : arch ? *arch : std::string();
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (text == "X86") return "x86";
  if (text == "ARM64") return "ARM64";
  return "x64";
}

TargetArch machine_arch() {
  return machine_arch_from(usable_env("PROCESSOR_ARCHITEW6432"), usable_env("PROCESSOR_ARCHITECTURE"));
}

std::optional<std::uint8_t> score_release_asset(const Asset& asset, std::string_view repo,
                                                std::string_view target, Confirmed confirmed,
                                                std::string_view web_host) {
  const std::string& name = asset.name;
  if (asset.size < 1 || asset.size > kMaxSize) return std::nullopt;
  if (name.size() > kMaxNameBytes) return std::nullopt;
  if (!name.empty() && name.front() == '.') return std::nullopt;
  if (!std::all_of(name.begin(), name.end(), allowed_name_byte)) return std::nullopt;

  const std::string lower = ascii::to_lower(name);
  // Cuts at the first dot, so "con.tar.zip" is caught as "con"; a name without a dot is tested
  // whole.
  if (is_reserved_stem(std::string_view(lower).substr(0, lower.find('.')))) return std::nullopt;

  std::string prefix = "https://" + std::string(web_host) + "/" + std::string(repo) + "/releases/download/";
  std::string_view url = asset.browser_download_url;
  if (!ascii::istarts_with(url, prefix)) return std::nullopt;
  std::string_view rest = url.substr(prefix.size());
  // The tag ends at the first slash. A tag with a slash of its own, as in "beta/1.0/app.exe",
  // leaves "1.0/app.exe" as the file, which fails the comparison with the name below.
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view tag = rest.substr(0, slash);
  if (tag.empty() || tag == "." || tag == "..") return std::nullopt;
  if (tag.find_first_of("?#\\") != std::string_view::npos) return std::nullopt;
  // An encoded dot could spell "." or ".." past the test above, so a tag holding one in either
  // letter case is refused.
  if (contains(ascii::to_lower(tag), "%2e")) return std::nullopt;
  std::string file(rest.substr(slash + 1));
  replace_all(file, "%2B", "+");
  replace_all(file, "%2b", "+");
  replace_all(file, "%20", " ");
  replace_all(file, "%28", "(");
  replace_all(file, "%29", ")");
  // The name holds only allowed bytes, so this equality also rejects a further slash, a query, a
  // fragment or any escape not decoded above.
  if (file != name) return std::nullopt;

  if (contains_any(lower, kRejectedEverywhere) || has_any_word(lower, kRejectedWords) ||
      contains_any(lower, kOtherSystems))
    return std::nullopt;
  auto base = base_score(lower, confirmed);
  if (!base) return std::nullopt;

  const bool arm = contains_any(lower, kArmTokens) || has_any_word(lower, kArmWords);
  const bool x64 = contains_any(lower, kX64Tokens);
  // Without the x64 test "app-x86_64.exe" would count as both families.
  const bool x86 = !x64 && contains_any(lower, kX86Tokens);
  // ARM builds are only for ARM64 targets and x64 builds are barred from x86 ones. The other mixes
  // stay acceptable without a bonus, such as x64 on ARM64 or x86 on x64.
  if (arm && target != "ARM64") return std::nullopt;
  if (x64 && target == "x86") return std::nullopt;

  const bool own_family = target == "ARM64" ? arm : target == "x64" ? x64 : x86;
  // Base scores stop at 7, below the step of 10, so processor outranks kind. On x64,
  // "app-x64-win.zip" gets 1 + 20 = 21, "setup.exe" 7 + 10 = 17 and "setup-x86.exe" 7 + 0 = 7.
  std::uint8_t bonus = own_family ? 20 : (!arm && !x64 && !x86) ? 10 : 0;
  return static_cast<std::uint8_t>(*base + bonus);
}

std::optional<ScoredAsset> score_github_asset(const Asset& asset, std::string_view repo,
                                              std::string_view target,
                                              const std::optional<Asset>& catalog_asset,
                                              std::string_view web_host) {
  // No catalogue file means unconfirmed, and testing that first keeps the later parts from reading
  // an empty optional.
  const bool confirmed = catalog_asset && catalog_asset->name == asset.name &&
                         catalog_asset->browser_download_url == asset.browser_download_url &&
                         catalog_asset->size == asset.size;
  ScoredAsset scored{0, asset};
  if (confirmed && !scored.asset.digest) scored.asset.digest = catalog_asset->digest;
  auto score = score_release_asset(scored.asset, repo, target,
                                   confirmed ? Confirmed::Yes : Confirmed::No, web_host);
  if (!score) return std::nullopt;
  scored.score = *score;
  return scored;
}

std::tuple<std::uint8_t, bool, std::size_t> asset_sort_key(const ScoredAsset& scored) {
  return {scored.score, contains(ascii::to_lower(scored.asset.name), "webview"),
          scored.asset.name.size()};
}

void sort_scored_assets(std::vector<ScoredAsset>& assets) {
  std::stable_sort(assets.begin(), assets.end(), [](const ScoredAsset& a, const ScoredAsset& b) {
    auto [score_a, webview_a, length_a] = asset_sort_key(a);
    auto [score_b, webview_b, length_b] = asset_sort_key(b);
    // The comparison is spelled out because the directions differ: score descends, while the
    // "webview" flag and the length ascend.
    if (score_a != score_b) return score_a > score_b;
    if (webview_a != webview_b) return !webview_a;
    return length_a < length_b;
  });
}

}  // namespace zarnix::release
