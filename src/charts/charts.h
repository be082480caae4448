// Star charts: the GitHub star count and last push of every catalogue
// repository, refreshed in rounds from GitHub's repository search and kept in
// cache row 2. GitHub's troubles never fail a round; they end up in `warning`
// and the counts from before survive.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/http.h"
#include "runtime/async_lock.h"
#include "runtime/lock.h"
#include "store/store.h"
#include "util/clock.h"
#include "util/result.h"

namespace zarnix::charts {

inline constexpr const char* kOffline = "网络未连接，保留上次数据";
inline constexpr const char* kRateLimited = "GitHub 暂时限流，稍后自动重试";
inline constexpr const char* kUnreadable = "无法读取星标数据";
inline constexpr const char* kNothingNew = "暂未取得新的星标数据";

inline constexpr std::size_t kChunkSize = 45;
inline constexpr std::size_t kMaxChunks = 9;
inline constexpr std::int64_t kRetryFloor = 65;    // seconds from a round's start to the next
inline constexpr std::int64_t kAutoInterval = 300;  // seconds between automatic rounds

struct Stats {
  std::uint64_t stars = 0;
  std::string pushed_at;  // as GitHub sent it
  std::int64_t at = 0;    // start of the round that wrote it
  bool operator==(const Stats&) const = default;
};

using Entries = std::unordered_map<std::string, Stats>;  // by ASCII-lower-cased fullName

struct Charts {
  Entries entries;
  std::int64_t checked = 0;  // start of the last round; 0 before the first
  std::int64_t next = 0;     // no round starts before this
  std::string warning;       // the last round's trouble; empty when none
  bool operator==(const Charts&) const = default;
};

// {"stars", "pushedAt", "at"} and {"entries", "checked", "next", "warning"}.
nlohmann::ordered_json to_json(const Stats& stats);
nlohmann::ordered_json to_json(const Charts& charts);

// Strict: every key present (any order), none twice, right number kinds;
// unknown keys are ignored. Nothing when any of it fails.
std::optional<Charts> read_charts(std::string_view text);

// Cache row 2; the empty Charts when it is missing or does not read.
Charts load_charts(store::Database& connection);
Result<void> save_charts(store::Database& connection, const Charts& charts);

// (lower-cased fullName, stars) of every catalogue app, in catalogue order.
std::vector<std::pair<std::string, std::uint64_t>> catalog_star_pairs(
    const std::vector<nlohmann::json>& apps);
// The names of a round: the pairs stably sorted by stars, most first.
std::vector<std::string> round_names(const std::vector<nlohmann::json>& apps);

// "repo:NAME" for each name.
std::vector<std::string> repo_qualifiers(std::span<const std::string> names);
// Drops every entry whose key is not one of the names.
void retain_tracked_entries(Entries& entries, std::span<const std::string> names);
// Whether a was counted before b; a name without an entry counts as at 0.
bool compare_checked_at(const Entries& entries, const std::string& a, const std::string& b);
// Counts the search answer's items that name one of the chunk's repositories.
void fold_search_items(Entries& entries, const nlohmann::json& items,
                       std::span<const std::string> chunk, std::int64_t round_start);

// A header's first value as a signed 64-bit decimal integer with an optional
// sign; nothing when absent or written any other way.
std::optional<std::int64_t> header_integer(const net::Headers& headers, std::string_view name);
// The earliest next round after a rate limit answered at time `now`.
std::int64_t next_retry_at(const net::Headers& headers, std::int64_t now);
// x-ratelimit-remaining is exactly "0".
bool rate_limit_exhausted(const net::Headers& headers);

// What a round talks to and how long it waits.
struct RoundSource {
  net::Client client;    // the shared api client
  std::string api_host;  // GitHub's API host
  UnixClock clock = unix_now;
  std::chrono::milliseconds request_timeout{15'000};
};

// The body of `refresh_charts`: waits for `turn`, runs a round when one is
// due and answers the record after the call. Fails only with the store's or
// the database's text.
Result<Charts> refresh_charts(Shared<store::Store>& store, runtime::AsyncLock& turn,
                              const RoundSource& source, bool manual);

}  // namespace zarnix::charts
