/*
 * Keeps GitHub star counts and last-push times for the repositories named in the catalogue. A
 * refresh loads the saved record from its cache row, decides by the clock whether a round is due,
 * asks GitHub's search for the names in chunks, and writes the record back. Names are lower-cased
 * on both sides, catalogue and search reply, because they are the keys that join the two. The turn
 * lock covers a whole refresh, while the store lock is taken only briefly before and after the
 * network work. A round that fails part way keeps the counts it already has and leaves a warning
 * in the record.
 */
#include "charts/charts.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

#include "net/api.h"
#include "store/caches.h"
#include "util/ascii.h"
#include "util/json.h"
#include "util/rfc3339.h"

namespace zarnix::charts {
namespace {

using nlohmann::ordered_json;


// A sum can only overflow when both operands have the same sign, so the sign of b alone tells
// which limit to return. A huge wait from a header thus ends at the maximum and doesn't wrap into
// the past.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

// Strict on purpose: a missing key or a wrong type gives nothing, and read_charts then rejects the
// whole record.
std::optional<Stats> read_stats(const SortedJson& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* stars = json::member(value, "stars");
  const auto* pushed = json::member(value, "pushedAt");
  const auto* at = json::member(value, "at");
  if (!stars || !pushed || !at) return std::nullopt;
  auto stars_n = json::as_u64(*stars);
  const std::string* pushed_s = json::as_string(*pushed);
  auto at_n = json::as_i64(*at);
  if (!stars_n || !pushed_s || !at_n) return std::nullopt;
  return Stats{*stars_n, *pushed_s, *at_n};
}

// One round from `start` over `names` (already in star order); fills in the
// record's counts, warning, checked and next.
void run_round(Charts& charts, std::vector<std::string> names, const RoundSource& source,
               std::int64_t start) {
  // Must come before the sort and the final count, so names that left the catalogue neither stay
  // in the record nor affect either.
  retain_tracked_entries(charts.entries, names);
  if (!charts.entries.empty()) {
    // Never-counted names first, then the ones counted longest ago.
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
      // The sort is stable, so names with equal times stay in star order. With a checked at 500, b
      // never and c at 200, the order becomes b, c, a.
      return compare_checked_at(charts.entries, a, b);
    });
  }
  charts.warning.clear();
  std::int64_t retry = saturating_add(start, kRetryFloor);

  // Division rounded up, then capped: with a chunk size of 30, 61 names would need (61 + 29) / 30
  // = 3 requests. Names beyond the cap wait for a later round, where their older times bring them
  // forward. No names means no request.
  std::size_t chunks = std::min((names.size() + kChunkSize - 1) / kChunkSize, kMaxChunks);
  for (std::size_t k = 0; k < chunks; ++k) {
    std::size_t from = k * kChunkSize;
    std::span<const std::string> chunk(names.data() + from,
                                       std::min(kChunkSize, names.size() - from));
    std::string query;
    for (const std::string& q : repo_qualifiers(chunk)) {
      if (!query.empty()) query += ' ';
      query += q;
    }
    // GitHub's repository search leaves forks out unless asked, so a catalogue entry that is a
    // fork would never be counted without this.
    query += " fork:true";

    std::string url = net::with_query("https://" + source.api_host + "/search/repositories",
                                      {{"q", query}, {"per_page", "100"}, {"sort", "stars"}});
    auto response = source.client.send({.url = url, .total_timeout = source.request_timeout});
    if (!response) {
      charts.warning = kOffline;
      break;
    }
    bool exhausted = rate_limit_exhausted(response->headers());
    int status = response->status();
    bool limited = status == 403 || status == 429;
    // The clock is read again here because a retry-after wait runs from the reply, not from the
    // start of the round. This also runs for a successful reply that used up the last request, so
    // the next round is held back even without a warning.
    if (exhausted || limited) retry = next_retry_at(response->headers(), source.clock());
    if (status < 200 || status > 299) {
      charts.warning =
          limited ? kRateLimited : "GitHub 暂时不可用（HTTP " + std::to_string(status) + "）";
      break;
    }
    auto body = net::read_body_capped(*response);
    if (!body) {
      charts.warning = kUnreadable;
      break;
    }
    auto doc = json::parse_lenient(*body);
    const nlohmann::json* items = doc.is_discarded() ? nullptr : json::member(doc, "items");
    if (!items || !items->is_array()) {
      charts.warning = kUnreadable;
      break;
    }
    // Stamped with the round's start, not the current time, so the check after the loop can
    // recognise what this round counted.
    fold_search_items(charts.entries, *items, chunk, start);
    // Running out matters only while names remain; if this chunk was the last of them, the round
    // is complete and gets no warning.
    if (exhausted && (k + 1) * kChunkSize < names.size()) {
      charts.warning = kRateLimited;
      break;
    }
  }

  charts.checked = start;
  // A slow round may outlast the retry floor measured from its start, so the next time is at least
  // one past the present clock.
  charts.next = std::max(retry, saturating_add(source.clock(), 1));
  bool counted = std::any_of(charts.entries.begin(), charts.entries.end(),
                             [&](const auto& entry) { return entry.second.at == start; });
  // An earlier warning is kept because it gives the more exact cause.
  if (!counted && charts.warning.empty()) charts.warning = kNothingNew;
}

}  // namespace

ordered_json to_json(const Stats& stats) {
  ordered_json out = ordered_json::object();
  out["stars"] = stats.stars;
  out["pushedAt"] = stats.pushed_at;
  out["at"] = stats.at;
  return out;
}

// read_charts requires all four of these keys with these types, so a change here must be matched
// there or saved rows stop loading.
ordered_json to_json(const Charts& charts) {
  ordered_json entries = ordered_json::object();
  for (const auto& [name, stats] : charts.entries) entries[name] = to_json(stats);
  ordered_json out = ordered_json::object();
  out["entries"] = std::move(entries);
  out["checked"] = charts.checked;
  out["next"] = charts.next;
  out["warning"] = charts.warning;
  return out;
}

// All or nothing: one bad entry discards the record, so a partly read one is never used.
std::optional<Charts> read_charts(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto* entries = json::member(*doc, "entries");
  const auto* checked = json::member(*doc, "checked");
  const auto* next = json::member(*doc, "next");
  const auto* warning = json::member(*doc, "warning");
  if (!entries || !checked || !next || !warning || !entries->is_object()) return std::nullopt;
  Charts charts;
  auto checked_n = json::as_i64(*checked);
  auto next_n = json::as_i64(*next);
  const std::string* warning_s = json::as_string(*warning);
  if (!checked_n || !next_n || !warning_s) return std::nullopt;
  charts.checked = *checked_n;
  charts.next = *next_n;
  charts.warning = *warning_s;
  for (const auto& [name, value] : entries->items()) {
    auto stats = read_stats(value);
    if (!stats) return std::nullopt;
    charts.entries.emplace(name, std::move(*stats));
  }
  return charts;
}

// No text and unreadable text both give a default record, so a damaged row costs the saved counts
// but doesn't block a refresh.
Charts load_charts(store::Database& connection) {
  auto text = store::read_cache_row(connection, store::CacheRow::charts);
  if (!text) return Charts{};
  auto loaded = read_charts(*text);
  if (!loaded) return Charts{};
  return std::move(*loaded);
}

Result<void> save_charts(store::Database& connection, const Charts& charts) {
  // Replacement keeps dump() from throwing; every text in the record is valid UTF-8 anyway.
  std::string text = to_json(charts).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  return store::write_cache_row(connection, store::CacheRow::charts, text);
}

std::vector<std::pair<std::string, std::uint64_t>> catalog_star_pairs(
    const std::vector<nlohmann::json>& apps) {
  std::vector<std::pair<std::string, std::uint64_t>> pairs;
  pairs.reserve(apps.size());
  for (const auto& app : apps) {
    const auto* name = json::member(app, "fullName");
    const auto* stars = json::member(app, "stars");
    // The catalogue guarantees both; an entry without them cannot be ranked.
    if (!name || !stars || !name->is_string()) continue;
    auto count = json::as_u64(*stars);
    if (!count) continue;
    pairs.emplace_back(ascii::to_lower(name->get_ref<const std::string&>()), *count);
  }
  return pairs;
}

// Most stars first, ties in catalogue order: counts 5, 9, 5 give the second, first, then third
// name.
std::vector<std::string> round_names(const std::vector<nlohmann::json>& apps) {
  auto pairs = catalog_star_pairs(apps);
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> names;
  names.reserve(pairs.size());
  for (auto& pair : pairs) names.push_back(std::move(pair.first));
  return names;
}

std::vector<std::string> repo_qualifiers(std::span<const std::string> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back("repo:" + name);
  return out;
}

// The set holds views into names, which must stay unchanged during the call. Matching is exact, so
// names must already be lower-cased like the keys.
void retain_tracked_entries(Entries& entries, std::span<const std::string> names) {
  std::unordered_set<std::string_view> tracked(names.begin(), names.end());
  std::erase_if(entries, [&](const auto& entry) { return !tracked.contains(entry.first); });
}

// A name without an entry counts as time 0, which puts it ahead of those with a positive time.
bool compare_checked_at(const Entries& entries, const std::string& a, const std::string& b) {
  auto at = [&](const std::string& name) -> std::int64_t {
    auto it = entries.find(name);
    return it == entries.end() ? 0 : it->second.at;
  };
  return at(a) < at(b);
}

// Unusable items are skipped one by one, without failing the chunk. A name the reply doesn't cover
// keeps its old stats and old time, so it sorts early again next round.
void fold_search_items(Entries& entries, const nlohmann::json& items,
                       std::span<const std::string> chunk, std::int64_t round_start) {
  if (!items.is_array()) return;
  for (const auto& item : items) {
    const auto* full_name = json::member(item, "full_name");
    const auto* stars = json::member(item, "stargazers_count");
    const auto* pushed = json::member(item, "pushed_at");
    if (!full_name || !stars || !pushed) continue;
    const std::string* name = json::as_string(*full_name);
    auto count = json::as_u64(*stars);
    const std::string* pushed_at = json::as_string(*pushed);
    if (!name || !count || !pushed_at) continue;
    std::string key = ascii::to_lower(*name);
    // Only names asked for in this chunk may enter the record, whatever else the search returns.
    if (std::find(chunk.begin(), chunk.end(), key) == chunk.end()) continue;
    if (!rfc3339::parse(*pushed_at)) continue;
    entries.insert_or_assign(std::move(key), Stats{*count, *pushed_at, round_start});
  }
}

// Accepts an optional sign followed by digits only: "+60" gives 60 and "-5" gives -5, while an
// empty value, a date or "1.5" gives nothing.
std::optional<std::int64_t> header_integer(const net::Headers& headers, std::string_view name) {
  auto value = headers.get(name);
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if ((c < 32 || c > 126) && c != '\t') return std::nullopt;
  std::string_view text = *value;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // from_chars reads the sign itself, so the digits go in with a "-" when negative.
  std::string digits = negative ? "-" + std::string(text) : std::string(text);
  std::int64_t result = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
  // A number too large for 64 bits counts as absent; it is not clamped.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return result;
}

// The latest of three times wins, so a stale reset or a negative wait can't shorten the floor. At
// 1000, with reset 1900 and retry-after 60, the candidates are 1000 plus the floor, 1900 and 1060.
std::int64_t next_retry_at(const net::Headers& headers, std::int64_t now) {
  std::int64_t reset = header_integer(headers, "x-ratelimit-reset").value_or(0);
  auto wait = header_integer(headers, "retry-after");
  std::int64_t after = wait ? saturating_add(now, *wait) : now;
  return std::max({saturating_add(now, kRetryFloor), reset, after});
}

bool rate_limit_exhausted(const net::Headers& headers) {
  auto value = headers.get("x-ratelimit-remaining");
  return value && *value == "0";
}

Result<Charts> refresh_charts(Shared<store::Store>& store, runtime::AsyncLock& turn,
                              const RoundSource& source, bool manual) {
  // Held to the end, so rounds never overlap. A caller that waited loads the record the previous
  // one saved and usually returns it at the time checks below.
  runtime::LockGuard held = turn.lock();
  catalog::Entries apps;
  Charts charts;
  {
    ZX_TRY(auto guard, lock_state(store));
    apps = guard->catalog.apps;  // a copy of the text: the entries are read without the lock
    charts = load_charts(guard->connection);
  }
  std::int64_t now = source.clock();
  // This limit binds manual refreshes too; the interval after it binds only automatic ones. With
  // checked 1000, next 1300 and an interval of 3600, a call at 1200 returns the saved record, at
  // 2000 only a manual call runs, and from 4600 both do.
  if (now < charts.next) return charts;
  if (!manual && now < saturating_add(charts.checked, kAutoInterval)) return charts;

  run_round(charts, round_names(apps.values()), source, now);
  {
    // Locked afresh, since the store was free for others during the requests. Rounds that ended
    // with a warning are saved too, which makes their next time hold for later calls.
    ZX_TRY(auto guard, lock_state(store));
    ZX_TRY_VOID(save_charts(guard->connection, charts));
  }
  return charts;
}

}  // namespace zarnix::charts
