#include "install/installed.h"

#include "util/unicode.h"

namespace zarnix::install {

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

bool is_version_number(std::string_view tail) {
  while (!tail.empty() && tail.front() == 'v') tail.remove_prefix(1);
  if (tail.find('.') == std::string_view::npos) return false;
  for (char c : tail)
    if (c != '.' && (c < '0' || c > '9')) return false;
  return true;
}

}  // namespace

bool display_name_matches(std::string_view display_name, std::string_view candidate) {
  std::string cleaned = unicode::to_lower(display_name);
  for (std::string_view marker : {" (x64)", " (x86)", " (user)", " (machine)", " (64-bit)",
                                  " (32-bit)", " (arm64)", " (x64 setup)", " (current user)",
                                  " (preview)"})
    erase_all(cleaned, marker);
  for (std::string_view suffix : {" x64", " x86", " arm64"}) strip_suffix(cleaned, suffix);

  std::string key = unicode::name_key(candidate);
  if (unicode::count_code_points(key) < 3) return false;
  if (unicode::name_key(cleaned) == key) return true;

  auto space = cleaned.rfind(' ');
  if (space == std::string::npos) return false;
  std::string head = cleaned.substr(0, space);
  if (!is_version_number(std::string_view(cleaned).substr(space + 1))) return false;
  while (strip_suffix(head, " version")) {
  }
  return unicode::name_key(head) == key;
}

std::map<std::string, std::string> match_installed(const std::vector<std::string>& repos,
                                                   const std::vector<UninstallEntry>& entries) {
  std::map<std::string, std::string> result;
  const auto& aliases = display_name_aliases();
  for (const auto& repo : repos) {
    auto slash = repo.find('/');
    std::string candidate = slash == std::string::npos ? std::string() : repo.substr(slash + 1);
    auto alias = aliases.find(repo);
    for (const auto& entry : entries) {
      if (display_name_matches(entry.display_name, candidate) ||
          (alias != aliases.end() && display_name_matches(entry.display_name, alias->second))) {
        result[repo] = entry.display_version;
        break;
      }
    }
  }
  return result;
}

std::map<std::string, std::string> scan_installed(const std::vector<std::string>& repos) {
  return match_installed(repos, platform::list_installed_programs(platform::application_folders()));
}

}  // namespace zarnix::install
