/*
 * Keeps the stored monthly up to date and builds the links opened from it. Loading gives the
 * cached record if it passes validation and the built-in issues otherwise, and remembers the last
 * result by its text. A refresh loads that record, reads the README for newer issue numbers,
 * fetches and parses those issues, merges them in front of the held ones and saves the result. The
 * stored record is replaced only after every fetch and check has succeeded. Issue lists must run
 * newest first, since the validation, the merge and the choice of the newest issue depend on it.
 */
#include "monthly/refresh.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "links/links.h"
#include "net/api.h"
#include "store/caches.h"

namespace zarnix::monthly {

std::string readme_url(const Hosts& hosts) {
  // Nothing is put between the host and kRawRoot, so the root has to bring its own leading slash.
  return "https://" + hosts.github_raw + std::string(kRawRoot) + "/README.md";
}

std::string issue_url(const Hosts& hosts, std::uint32_t number) {
  return "https://" + hosts.github_raw + std::string(kRawRoot) + "/content/HelloGitHub" +
         std::to_string(number) + ".md";
}

namespace {

// Earlier builds carried stand-ins of their own under issues 125 to 128, which
// HelloGitHub never published. A cache that kept them would keep them for
// good (a refresh reads only newer issues), so it counts as invalid: the
// built-in issues show and the next refresh brings HelloGitHub's own 125 on.
bool is_earlier_stand_in(const Issue& issue) {
  struct StandIn {
    std::uint32_t number;
    std::string_view first, second;
  };
  static constexpr StandIn kStandIns[] = {
      {125, "jqlang/jq", "htop-dev/htop"},
      {126, "redis/redis", "curl/curl"},
      {127, "git/git", "FFmpeg/FFmpeg"},
      {128, "libuv/libuv", "openssl/openssl"},
  };
  // Needed before the first two projects are indexed. Number, both names and their order must all
  // match, so a real issue 125 with other projects is kept.
  if (issue.projects.size() < 2) return false;
  for (const auto& s : kStandIns)
    if (issue.number == s.number && issue.projects[0].repo == s.first &&
        issue.projects[1].repo == s.second)
      return true;
  return false;
}

}  // namespace

bool validate_monthly(const Monthly& monthly) {
  const auto& builtin = builtin_issues();
  const auto& issues = monthly.issues;
  // Also protects the comparison with the built-in issues below, which indexes from the end of
  // both lists.
  if (issues.size() < builtin.size()) return false;
  if (std::ranges::any_of(issues, is_earlier_stand_in)) return false;
  // Each number must be exactly one above the next. The test for 0 matters because 4294967295 + 1
  // wraps to 0 and would make the pair 0, 4294967295 look consecutive.
  for (std::size_t i = 0; i + 1 < issues.size(); ++i)
    if (issues[i].number == 0 || issues[i].number != issues[i + 1].number + 1) return false;
  // Lines the lists up at their oldest ends, as a stored record may have newer issues in front.
  // With 126 to 105 held and 124 to 105 built in, 105 is compared with 105 first and 124 with 124
  // last.
  for (std::size_t i = 1; i <= builtin.size(); ++i) {
    const Issue& held = issues[issues.size() - i];
    const Issue& known = builtin[builtin.size() - i];
    // A held issue may list more projects than the built-in one, but not fewer.
    if (held.number != known.number || held.projects.size() < known.projects.size()) return false;
  }
  for (const auto& issue : issues)
    if (!validate_issue(issue)) return false;
  return true;
}

namespace {

std::shared_ptr<const Monthly> builtin_monthly() {
  // One shared, constant copy for all callers; the check time of 0 marks it as never refreshed.
  static const auto monthly = std::make_shared<const Monthly>(Monthly{0, builtin_issues()});
  return monthly;
}

// The record read from the row's text the last time, shared until the text
// differs: reading and checking 200 issues takes milliseconds, and two of the
// readers run on the main thread.
struct LastRead {
  std::mutex mutex;
  std::string text;
  std::shared_ptr<const Monthly> monthly;  // none: nothing read since the last write
};

LastRead& last_read() {
  // The single instance is shared by all callers, whichever connection they pass, so its fields
  // are touched only under its mutex.
  static LastRead last;
  return last;
}

}  // namespace

std::shared_ptr<const Monthly> load_monthly(store::Database& connection) {
  std::optional<std::string> text = store::read_cache_row(connection, store::CacheRow::monthly);
  if (!text) return builtin_monthly();
  LastRead& last = last_read();
  std::lock_guard lock(last.mutex);
  // The row is read each time and only the parsing is saved. The pointer is tested too, because
  // save_monthly empties it and an empty text alone says nothing.
  if (last.monthly && last.text == *text) return last.monthly;
  auto cached = read_monthly_text(*text);
  // The built-in issues are remembered for an invalid text as well, so a bad row is not parsed
  // again on each load. Callers still holding the earlier pointer keep their record alive.
  last.monthly = cached && validate_monthly(*cached) ? std::make_shared<const Monthly>(std::move(*cached))
                                                     : builtin_monthly();
  // Moved only now, since the parse above still reads from it.
  last.text = std::move(*text);
  return last.monthly;
}

Result<void> save_monthly(store::Database& connection, const Monthly& monthly) {
  // Writes compact JSON. The replace handler puts U+FFFD in place of invalid UTF-8, where the
  // default handler would throw.
  std::string text = to_json(monthly).dump(-1, ' ', false,
                                           nlohmann::ordered_json::error_handler_t::replace);
  {
    // Forgets the remembered record before the row changes, so the next load parses what is stored
    // then. The inner scope releases the mutex before the database write.
    LastRead& last = last_read();
    std::lock_guard lock(last.mutex);
    last.monthly.reset();
    last.text.clear();
  }
  return store::write_cache_row(connection, store::CacheRow::monthly, text);
}

Result<Monthly> merge_monthly(const std::vector<Issue>& held, std::vector<Issue> fresh,
                              std::int64_t now) {
  if (fresh.empty()) return fail(kNoFreshIssue);
  // With 124 as the newest held issue, a fresh list of just 124 replaces it, while 126 and 125 go
  // in front of it. Only this one overlap is handled.
  bool replaces_newest = !held.empty() && fresh.front().number == held.front().number;
  // A newly fetched version with fewer projects is refused, so the held issue is not replaced by a
  // shorter one.
  if (replaces_newest && fresh.front().projects.size() < held.front().projects.size())
    return fail(kNewestShrank);
  // fresh is empty of use after this move, so the comparisons with its front have to come earlier.
  Monthly merged{now, std::move(fresh)};
  merged.issues.insert(merged.issues.end(), held.begin() + (replaces_newest ? 1 : 0), held.end());
  // Catches what the steps above do not, such as a gap between the oldest fresh issue and the
  // newest held one.
  if (!validate_monthly(merged)) return fail(kMergedIncomplete);
  return merged;
}

Result<std::string> monthly_link(const Monthly& monthly, std::uint32_t number,
                                 const std::optional<std::string>& repo,
                                 std::string_view web_host) {
  const Issue* issue = nullptr;
  for (const auto& candidate : monthly.issues) {
    if (candidate.number == number) {
      issue = &candidate;
      break;
    }
  }
  if (!issue) return fail(kUnknownIssue);
  std::string base = "https://" + std::string(web_host);
  // Without a repository the link leads to the page of the issue itself.
  if (!repo)
    return base + std::string(kPageRoot) + "/content/HelloGitHub" + std::to_string(number) + ".md";
  if (links::is_valid_repo(*repo)) {
    // The name must match a project of this very issue, letter case included, so a link is never
    // built for a repository the issue does not list.
    for (const auto& project : issue->projects)
      if (project.repo == *repo) return base + "/" + *repo;
  }
  return fail(kNotInIssue);
}

Result<Monthly> refresh_monthly(Shared<store::Store>& store, runtime::AsyncLock& turn,
                                const MonthlySource& source) {
  // Held until the function returns, so refreshes sharing this lock run one after another and none
  // merges into a record another is replacing. The store is locked only for the load and the save,
  // leaving it free during the network calls.
  runtime::LockGuard held_turn = turn.lock();
  std::shared_ptr<const Monthly> held;
  {
    ZX_TRY(auto guard, lock_state(store));
    held = load_monthly(guard->connection);
  }
  if (held->issues.empty()) return fail(kNoFreshIssue);  // only without built-in issues
  std::uint32_t newest = held->issues.front().number;

  ZX_TRY(std::string readme, net::fetch_checked(source.client, readme_url(source.hosts),
                                                source.fetch_timeout));
  // The newest held number is the minimum, so a README that no longer links it, or skips a number
  // above it, ends the refresh with an error.
  ZX_TRY(std::vector<std::uint32_t> numbers, parse_issue_list(readme, newest));
  // The newest held issue is fetched again only when nothing newer is linked.
  if (numbers.size() >= 2) numbers.pop_back();

  LinkHosts link_hosts{source.hosts.github_web, source.hosts.hellogithub_web};
  std::vector<Issue> fresh;
  fresh.reserve(numbers.size());
  // Goes from newest to oldest, the order merge_monthly expects. A failed fetch or parse returns
  // at once and drops the issues read so far.
  for (std::uint32_t number : numbers) {
    ZX_TRY(std::string text, net::fetch_checked(source.client, issue_url(source.hosts, number),
                                                source.fetch_timeout));
    ZX_TRY(Issue issue, parse_monthly_issue(number, text, link_hosts));
    fresh.push_back(std::move(issue));
  }
  // The clock is read after the last fetch, so the stored time is that of a completed refresh.
  ZX_TRY(Monthly merged, merge_monthly(held->issues, std::move(fresh), source.clock()));
  {
    ZX_TRY(auto guard, lock_state(store));
    ZX_TRY_VOID(save_monthly(guard->connection, merged));
  }
  return merged;
}

Result<void> open_monthly(Shared<store::Store>& store, platform::Desktop& desktop,
                          std::string_view web_host, std::uint32_t number,
                          const std::optional<std::string>& repo) {
  // Declared outside the block so that the store is unlocked before the desktop is asked to open
  // the address.
  std::string address;
  {
    ZX_TRY(auto guard, lock_state(store));
    auto monthly = load_monthly(guard->connection);
    ZX_TRY(address, monthly_link(*monthly, number, repo, web_host));
  }
  return links::open_external(desktop, web_host, address);
}

}  // namespace zarnix::monthly
