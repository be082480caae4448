// The held monthly issues: cache row 3 (or the built-in issues when nothing
// usable is cached), the refresh from HelloGitHub's files, and the pages the
// monthly links to.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "monthly/monthly.h"
#include "net/http.h"
#include "platform/desktop.h"
#include "runtime/async_lock.h"
#include "runtime/lock.h"
#include "store/store.h"
#include "util/clock.h"
#include "util/result.h"

namespace zarnix::monthly {

inline constexpr const char* kNoFreshIssue = "未找到月刊";
inline constexpr const char* kNewestShrank = "本期项目列表不完整，已保留本地内容";
inline constexpr const char* kMergedIncomplete = "月刊不完整，已保留本地内容";
inline constexpr const char* kUnknownIssue = "请重新选择月刊期号";
inline constexpr const char* kNotInIssue = "本期未收录该仓库";

// HelloGitHub's repository on GitHub: its files below the raw-content host,
// its pages below the web host.
inline constexpr std::string_view kRawRoot = "/Pelkrinovash/HelloGitHub/master";
inline constexpr std::string_view kPageRoot = "/Pelkrinovash/HelloGitHub/blob/master";

std::string readme_url(const Hosts& hosts);
std::string issue_url(const Hosts& hosts, std::uint32_t number);

// At least the built-in issues' count, numbers falling by one down to the
// built-in issues, each of those with at least its built-in project count,
// and every issue valid.
bool validate_monthly(const Monthly& monthly);

// Cache row 3 when it reads and passes validate_monthly; otherwise the
// built-in issues with `checked` 0. The row is read and checked once per
// change of its text; until then every caller shares that record.
std::shared_ptr<const Monthly> load_monthly(store::Database& connection);
Result<void> save_monthly(store::Database& connection, const Monthly& monthly);

// The fresh issues (newest first) in front of the held ones; a fresh copy of
// the newest held issue replaces it unless it lists fewer projects.
Result<Monthly> merge_monthly(const std::vector<Issue>& held, std::vector<Issue> fresh,
                              std::int64_t now);

// The page of issue `number`, or of one of its projects.
Result<std::string> monthly_link(const Monthly& monthly, std::uint32_t number,
                                 const std::optional<std::string>& repo,
                                 std::string_view web_host);

// Where the refresh reads from and how long each fetch may take.
struct MonthlySource {
  net::Client client;  // the shared api client
  Hosts hosts;
  UnixClock clock = unix_now;
  std::chrono::milliseconds fetch_timeout{25'000};
};

// The body of `refresh_monthly`: one call at a time through `turn`; either
// stores the whole new record or changes nothing.
Result<Monthly> refresh_monthly(Shared<store::Store>& store, runtime::AsyncLock& turn,
                                const MonthlySource& source);

// The body of `open_monthly`: the store is released before the browser is asked.
Result<void> open_monthly(Shared<store::Store>& store, platform::Desktop& desktop,
                          std::string_view web_host, std::uint32_t number,
                          const std::optional<std::string>& repo);

}  // namespace zarnix::monthly
