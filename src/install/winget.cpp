/*
 * Runs WinGet for repositories in a fixed table and turns a failed run into a message for the
 * user. run_winget maps the repository to a package id, locates the executable, runs it with
 * captured output and, on a non-zero exit code, has winget_failure_text join the code with one
 * line picked from that output. winget_repos exposes the table only when the executable is found,
 * using the same winget_path check that run_winget repeats before each run.
 */
#include "install/winget.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "platform/process.h"
#include "util/unicode.h"

namespace zarnix::install {

const std::map<std::string, std::string>& winget_packages() {
  static const std::map<std::string, std::string> table = {
      {"microsoft/PowerToys", "Microsoft.PowerToys"},
      {"microsoft/terminal", "Microsoft.WindowsTerminal"},
      {"PowerShell/PowerShell", "Microsoft.PowerShell"},
      {"Genymobile/scrcpy", "Genymobile.scrcpy"},
      {"pbatard/rufus", "Rufus.Rufus"},
      {"Flow-Launcher/Flow.Launcher", "Flow-Launcher.Flow-Launcher"},
      {"Devolutions/UniGetUI", "Devolutions.UniGetUI"},
      {"WinMerge/winmerge", "WinMerge.WinMerge"},
      {"FreeCAD/FreeCAD", "FreeCAD.FreeCAD"},
      {"AutoHotkey/AutoHotkey", "AutoHotkey.AutoHotkey"},
      {"ramensoftware/windhawk", "RamenSoftware.Windhawk"},
      {"xanderfrangos/twinkle-tray", "xanderfrangos.twinkletray"},
      {"dail8859/NotepadNext", "dail8859.NotepadNext"},
      {"PrismLauncher/PrismLauncher", "PrismLauncher.PrismLauncher"},
      {"electerm/electerm", "electerm.electerm"},
      {"amir1376/ab-download-manager", "amir1376.ABDownloadManager"},
      {"eythaann/Seelen-UI", "Seelen.SeelenUI"},
      {"brave/brave-browser", "Brave.Brave"},
      {"alacritty/alacritty", "Alacritty.Alacritty"},
  };
  return table;
}

std::optional<std::string> winget_id(std::string_view repo) {
  const auto& table = winget_packages();
  // The match is exact and case-sensitive, so "Microsoft/Terminal" finds nothing although
  // "microsoft/terminal" is listed.
  auto it = table.find(std::string(repo));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::optional<std::filesystem::path> winget_path() {
  const char* local = std::getenv("LOCALAPPDATA");
  if (!local) return std::nullopt;
  std::filesystem::path path = std::filesystem::path(local) / "Microsoft/WindowsApps/winget.exe";
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  // An unset LOCALAPPDATA and a path whose status cannot be read give the same answer, so callers
  // need to handle only one "not available" case.
  if (ec) return std::nullopt;
  return path;
}

std::string exit_code_text(std::int64_t code) {
  static const char digits[] = "0123456789ABCDEF";
  // The cast keeps the low 32 bits, which gives negative codes their unsigned form.
  auto value = static_cast<std::uint32_t>(code);
  std::string hex;
  // Digits come out lowest first and are put in front: 43 yields "B", then "2B". Testing after the
  // body makes zero print as "0x0" instead of a bare "0x".
  do {
    hex.insert(hex.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + hex;
}

std::string chosen_output_line(std::string_view output) {
  // The views collected below point into this cleaned copy, so it must outlive them; the result is
  // copied out as a string.
  std::string text = unicode::sanitize_utf8(output);
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end == std::string_view::npos) {
      lines.push_back(line);  // a last line without "\n" keeps a "\r" of its own
      break;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    rest.remove_prefix(end + 1);
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    // This limit counts bytes before trimming, while the minimum below counts code points after
    // it. A line that fails either test is passed over and the search moves on to the one above.
    if (it->size() > 240) continue;
    auto trimmed = unicode::trim_white_space(*it);
    if (unicode::count_code_points(trimmed) >= 6) return std::string(trimmed);
  }
  return {};
}

std::string winget_failure_text(std::int64_t code, std::string_view output) {
  return "WinGet 未完成操作（" + exit_code_text(code) + "）。" + chosen_output_line(output);
}

// The cheap checks come first, so an unlisted repository or an absent WinGet fails before any
// process is started. A failed launch and a non-zero exit are reported separately, as only the
// latter has a code and output to show.
Result<void> run_winget(std::string_view repo, bool upgrade) {
  auto id = winget_id(repo);
  if (!id) return fail("此应用暂不支持 WinGet");
  auto path = winget_path();
  if (!path) return fail("找不到 WinGet，请先更新 Windows 应用安装程序");
  std::vector<std::string> args = {upgrade ? "upgrade" : "install", "--id", *id, "--exact",
                                   "--source", "winget", "--interactive",
                                   "--disable-interactivity"};
  auto finished = platform::run_captured(*path, args);
  if (!finished) return fail("无法启动 WinGet，请检查应用安装程序");
  if (finished->exit_code != 0) return fail(winget_failure_text(finished->exit_code, finished->output));
  return {};
}

std::map<std::string, std::string> winget_repos() {
  if (!winget_path()) return {};
  return winget_packages();
}

}  // namespace zarnix::install
