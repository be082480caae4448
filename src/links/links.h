// Repository names and the ways out of the program: GitHub pages opened with
// the default browser, files shown in the file manager.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "util/result.h"

namespace zarnix::links {

inline constexpr const char* kInvalidGithubAddress = "无效的 GitHub 地址";
inline constexpr const char* kBrowserFailed = "无法打开 GitHub，请检查系统默认浏览器";
inline constexpr const char* kQueryLength = "请输入 1 到 180 个字符";
inline constexpr const char* kSearchAddressFailed = "无法生成搜索地址";
inline constexpr const char* kFileMissing = "未找到文件，可能已被移动";
inline constexpr const char* kFileManagerFailed = "无法打开文件资源管理器";

// The catalogue publisher's own repository: its page opens without a
// catalogue check.
inline constexpr std::string_view kPublisherRepo = "Kiln-Orchard/palmcat";

// "owner/name": each side 1 to 120 bytes of ASCII letters, digits, ".", "-"
// and "_", not starting with ".".
bool is_valid_repo(std::string_view text);

// Hands the address to the default browser; only pages on GitHub's web host
// ("https://" + web_host + "/...") are let through.
Result<void> open_external(platform::Desktop& desktop, std::string_view web_host,
                           std::string_view address);

// The repository's page on GitHub, or its releases page.
std::string repo_page(std::string_view web_host, std::string_view repo, bool releases);

// The address of GitHub's repository search for the trimmed query, or a
// failure text (length outside 1 to 180 code points, or no address).
Result<std::string> search_address(std::string_view web_host, std::string_view query);

// The body of `search_github`: the search page in the default browser.
Result<void> search_github(platform::Desktop& desktop, std::string_view web_host,
                           std::string_view query);

enum class Reveal { Folder, SelectItem };

// Shows the path in the file manager: selected in its folder, or the folder
// itself opened.
Result<void> reveal_in_explorer(platform::Desktop& desktop, const std::filesystem::path& path,
                                Reveal how);

}  // namespace zarnix::links
