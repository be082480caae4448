/*
 * Matches repositories to installed programs by comparing name keys and reports the version of the
 * program found. scan_installed passes a fresh program list to match_installed, which indexes the
 * entries under their entry_keys, then looks up each repository's name part and its alias through
 * candidate_key. display_name_matches answers the same question for one pair of names with the
 * same two helpers, so a change to either helper affects both paths. Between calls only the
 * constant alias table is kept.
 */
#include "install/installed.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "util/unicode.h"

namespace zarnix::install {

// Repositories are looked up by exact spelling, letter case included. The table is built on the
// first call and lives until the process ends, which keeps the returned reference valid.
const std::map<std::string, std::string>& display_name_aliases() {
  static const std::map<std::string, std::string> table = {
      {"pear-devs/pear-desktop", "Pear Desktop"},
      {"nvm-windows/nvm", "NVM for Windows"},
      {"clash-verge-rev/clash-verge-rev", "Clash Verge"},
      {"PowerShell/PowerShell", "PowerShell 7-x64"},
      {"siyuan-note/siyuan", "思源笔记"},
      {"AutoDarkMode/Windows-Auto-Night-Mode", "Auto Dark Mode"},
      {"brave/brave-browser", "Brave"},
      {"lively-community/lively", "Lively Wallpaper"},
      {"microsoft/terminal", "Windows Terminal"},
      {"microsoft/PowerToys", "Microsoft PowerToys"},
  };
  return table;
}

namespace {

// The marker must not be empty, or find would keep matching at the same place and the loop would
// not end.
void erase_all(std::string& text, std::string_view marker) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
    text.erase(at, marker.size());
}

bool strip_suffix(std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  text.erase(text.size() - suffix.size());
  return true;
}

// The dot is required so that a plain number stays part of the name: "v1.2.3" passes, "2024" does
// not. Testing for a lower-case "v" is enough because entry_keys passes lower-cased text.
bool is_version_number(std::string_view tail) {
  while (!tail.empty() && tail.front() == 'v') tail.remove_prefix(1);
  if (tail.find('.') == std::string_view::npos) return false;
  for (char c : tail)
    if (c != '.' && (c < '0' || c > '9')) return false;
  return true;
}

// The keys an entry's name matches under: its cleaned name's, and, when the
// name ends in a version number, that of the name before it.
std::vector<std::string> entry_keys(std::string_view display_name) {
  std::string cleaned = unicode::to_lower(display_name);
  // Architecture and scope marks go first so that a version becomes the last word: "Foo Version
  // 1.2 (x64)" turns into "foo version 1.2", and the head left below is "foo".
  for (std::string_view marker : {" (x64)", " (x86)", " (user)", " (machine)", " (64-bit)",
                                  " (32-bit)", " (arm64)", " (x64 setup)", " (current user)",
                                  " (preview)"})
    erase_all(cleaned, marker);
  for (std::string_view suffix : {" x64", " x86", " arm64"}) strip_suffix(cleaned, suffix);

  std::vector<std::string> keys{unicode::name_key(cleaned)};
  auto space = cleaned.rfind(' ');
  if (space == std::string::npos || !is_version_number(std::string_view(cleaned).substr(space + 1)))
    return keys;
  std::string head = cleaned.substr(0, space);
  while (strip_suffix(head, " version")) {
  }
  keys.push_back(unicode::name_key(head));
  return keys;
}

// A candidate's key, or none when it is too short to tell programs apart.
std::optional<std::string> candidate_key(std::string_view candidate) {
  std::string key = unicode::name_key(candidate);
  // The limit applies to candidates only; an entry may still be indexed under a shorter key, but
  // no look-up reaches it.
  if (unicode::count_code_points(key) < 3) return std::nullopt;
  return key;
}

}  // namespace

bool display_name_matches(std::string_view display_name, std::string_view candidate) {
  auto key = candidate_key(candidate);
  if (!key) return false;
  auto keys = entry_keys(display_name);
  return std::find(keys.begin(), keys.end(), *key) != keys.end();
}

std::map<std::string, std::string> match_installed(const std::vector<std::string>& repos,
                                                   const std::vector<UninstallEntry>& entries) {
  // Each key made once: the entries by key (the first in scan order wins),
  // then one look-up per name.
  std::unordered_map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < entries.size(); ++i)
    for (auto& key : entry_keys(entries[i].display_name)) first.try_emplace(std::move(key), i);
  // Returns an index into entries, with entries.size() standing for "no match".
  auto first_of = [&](std::string_view candidate) {
    auto key = candidate_key(candidate);
    auto found = key ? first.find(*key) : first.end();
    return found == first.end() ? entries.size() : found->second;
  };

  std::map<std::string, std::string> result;
  const auto& aliases = display_name_aliases();
  for (const auto& repo : repos) {
    auto slash = repo.find('/');
    std::size_t at = first_of(slash == std::string::npos ? std::string_view() : std::string_view(repo).substr(slash + 1));
    // Since "no match" is the largest value, min prefers a real match over none and the earlier
    // entry when both names match.
    if (auto alias = aliases.find(repo); alias != aliases.end()) at = std::min(at, first_of(alias->second));
    // A repository without a match is left out of the result rather than given an empty version.
    if (at < entries.size()) result[repo] = entries[at].display_version;
  }
  return result;
}

std::map<std::string, std::string> scan_installed(const std::vector<std::string>& repos) {
  return match_installed(repos, platform::list_installed_programs(platform::application_folders()));
}

}  // namespace zarnix::install
