/*
 * Turns HelloGitHub's README and Markdown issue files into checked records, and converts those
 * records to and from JSON. The README goes through a lazy sequence of linked numbers, which is
 * then sorted and tested for gaps. An issue file is read line by line, with headings setting the
 * category for the project lines after them, and the finished issue has to pass validate_issue.
 * The JSON readers check only shape and types, so a caller that needs the content rules must run
 * validate_issue as well. Failure is all or nothing: one bad element rejects the record that holds
 * it.
 */
#include "monthly/monthly.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

#include "embedded/monthly_issues.h"
#include "links/links.h"
#include "util/ascii.h"
#include "util/json.h"
#include "util/unicode.h"

namespace zarnix::monthly {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kIssueLink = "/content/HelloGitHub";
constexpr std::string_view kLinkEnd = ".md)";
constexpr std::string_view kNumberMark = "、[";
constexpr std::string_view kSponsors = "## 赞助";
// The leading newline makes this match only at the start of a line, not inside running text.
constexpr std::string_view kStatement = "\n## 声明";
constexpr std::string_view kHeadingPrefix = "### ";
constexpr std::string_view kProjectSuffix = " 项目";
constexpr std::string_view kDefaultCategory = "其它";
constexpr std::string_view kFullWidthColon = "：";
constexpr std::string_view kFullStop = "。";

// An unsigned 32-bit decimal with an optional "+" and nothing else.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // The empty test is needed because all_of is true for no characters at all. "+12" gives 12,
  // while "++12", "-1" and " 1" are refused.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still be too large: 4294967296 makes from_chars report an error, so it is
  // refused and not wrapped.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Counts code points, not bytes, so a cut never splits a multi-byte UTF-8 character.
std::string first_chars(std::string_view text, std::size_t count) {
  auto points = unicode::code_points(text);
  if (points.size() <= count) return unicode::to_utf8(points);
  points.resize(count);
  return unicode::to_utf8(points);
}

// Removes any mix of leading full-width and ASCII colons; a space between them ends the run.
std::string_view strip_colons(std::string_view text) {
  for (;;) {
    if (text.starts_with(kFullWidthColon)) {
      text.remove_prefix(kFullWidthColon.size());
    } else if (text.starts_with(':')) {
      text.remove_prefix(1);
    } else {
      return text;
    }
  }
}

// A recognised project line, or nothing (the line is then skipped).
std::optional<Project> read_project_line(std::string_view line, std::string_view category,
                                         const LinkHosts& hosts,
                                         std::unordered_set<std::string>& seen) {
  auto mark = line.find(kNumberMark);
  // Everything before the mark has to be the number. "3、[name](link)：text" is accepted, but "-
  // 3、[name](link)" is not.
  if (mark == std::string_view::npos || !read_u32(line.substr(0, mark))) return std::nullopt;
  std::string_view after = line.substr(mark + kNumberMark.size());
  auto open = after.find("](");
  if (open == std::string_view::npos) return std::nullopt;
  auto close = after.find(')', open + 2);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view link = after.substr(open + 2, close - open - 2);

  std::string click = "https://" + hosts.hellogithub_web + "/periodical/statistics/click?target=";
  // The click counter's address carries the GitHub link as plain text after "target=", so cutting
  // the prefix leaves an ordinary link for the test below.
  if (link.starts_with(click)) link.remove_prefix(click.size());
  std::string github = "https://" + hosts.github_web + "/";
  if (!link.starts_with(github)) return std::nullopt;
  std::string_view repo = link.substr(github.size());
  while (repo.ends_with('/')) repo.remove_suffix(1);
  if (!links::is_valid_repo(repo)) return std::nullopt;
  // Repositories are compared in lower case but stored as written, and the first mention in an
  // issue wins. The insertion comes after the validity check, so rejected names never enter the
  // set.
  if (!seen.insert(ascii::to_lower(repo)).second) return std::nullopt;

  std::string_view summary = unicode::trim_white_space(strip_colons(after.substr(close + 1)));
  // Keeps the first sentence with its full stop: "快。好用。" becomes "快。". Without a full stop the
  // whole summary stays.
  if (auto stop = summary.find(kFullStop); stop != std::string_view::npos)
    summary = summary.substr(0, stop + kFullStop.size());
  return Project{std::string(repo), first_chars(category, kMaxCategoryChars),
                 first_chars(summary, kMaxSummaryChars)};
}

bool has_cjk_ideograph(std::string_view text) {
  auto points = unicode::code_points(text);
  // One such character is enough. Kana and full-width punctuation lie outside this range, so they
  // do not count.
  return std::any_of(points.begin(), points.end(),
                     [](char32_t c) { return c >= 0x3400 && c <= 0x9FFF; });
}

}  // namespace

// ordered_json writes keys in the order they are added here, so equal records give equal text.
ordered_json to_json(const Project& project) {
  ordered_json out = ordered_json::object();
  out["repo"] = project.repo;
  out["category"] = project.category;
  out["summary"] = project.summary;
  return out;
}

ordered_json to_json(const Issue& issue) {
  ordered_json projects = ordered_json::array();
  for (const auto& project : issue.projects) projects.push_back(to_json(project));
  ordered_json out = ordered_json::object();
  out["number"] = issue.number;
  out["projects"] = std::move(projects);
  return out;
}

ordered_json to_json(const Monthly& monthly) {
  ordered_json issues = ordered_json::array();
  for (const auto& issue : monthly.issues) issues.push_back(to_json(issue));
  ordered_json out = ordered_json::object();
  out["checked"] = monthly.checked;
  out["issues"] = std::move(issues);
  return out;
}

std::optional<Project> read_project(const nlohmann::json& value) {
  const auto* repo = json::member(value, "repo");
  const auto* category = json::member(value, "category");
  const auto* summary = json::member(value, "summary");
  // Has to come before the type tests, which dereference all three pointers.
  if (!repo || !category || !summary) return std::nullopt;
  if (!repo->is_string() || !category->is_string() || !summary->is_string()) return std::nullopt;
  return Project{repo->get<std::string>(), category->get<std::string>(),
                 summary->get<std::string>()};
}

std::optional<Issue> read_issue(const nlohmann::json& value) {
  const auto* number = json::member(value, "number");
  const auto* projects = json::member(value, "projects");
  if (!number || !projects || !projects->is_array()) return std::nullopt;
  auto n = json::as_u64(*number);
  // Checked before the cast below, which would turn 4294967296 into 0.
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  Issue issue{static_cast<std::uint32_t>(*n), {}};
  issue.projects.reserve(projects->size());
  for (const auto& item : *projects) {
    auto project = read_project(item);
    // One unreadable project rejects the whole issue, and read_monthly does the same for an issue,
    // so a list is never silently shortened.
    if (!project) return std::nullopt;
    issue.projects.push_back(std::move(*project));
  }
  return issue;
}

std::optional<Monthly> read_monthly(const nlohmann::json& value) {
  const auto* checked = json::member(value, "checked");
  const auto* issues = json::member(value, "issues");
  if (!checked || !issues || !issues->is_array()) return std::nullopt;
  auto when = json::as_i64(*checked);
  if (!when) return std::nullopt;
  Monthly monthly{*when, {}};
  monthly.issues.reserve(issues->size());
  for (const auto& item : *issues) {
    auto issue = read_issue(item);
    if (!issue) return std::nullopt;
    monthly.issues.push_back(std::move(*issue));
  }
  return monthly;
}

std::optional<Monthly> read_monthly_text(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc) return std::nullopt;
  return read_monthly(*doc);
}

const std::vector<Issue>& builtin_issues() {
  // Built on the first call; C++ makes this initialisation run once even with several threads. The
  // reference stays valid until the program ends.
  static const std::vector<Issue> issues = [] {
    std::vector<Issue> out;
    auto doc = json::parse_strict(embedded::monthly_issues);
    if (!doc || !doc->is_array()) return out;  // the data check at build time rules this out
    for (const auto& item : *doc) {
      auto issue = read_issue(item);
      // Returns an empty list, not the issues read so far, so callers see either the full set or
      // none.
      if (!issue) return std::vector<Issue>{};
      out.push_back(std::move(*issue));
    }
    return out;
  }();
  return issues;
}

IssueNumbers parse_issue_numbers(std::string_view readme, std::uint32_t minimum) {
  // Text before the first link is dropped here, so each piece that next() looks at begins right
  // after a link prefix.
  auto first = readme.find(kIssueLink);
  if (first == std::string_view::npos) return IssueNumbers({}, false, minimum);
  return IssueNumbers(readme.substr(first + kIssueLink.size()), true, minimum);
}

// For "124.md) and /content/HelloGitHub123.md)" the first call takes the piece up to the next link
// and returns 124, and the second returns 123. Later calls return nothing.
std::optional<std::uint32_t> IssueNumbers::next() {
  while (any_) {
    std::string_view piece = rest_;
    auto split = rest_.find(kIssueLink);
    if (split == std::string_view::npos) {
      // The last piece is still examined below; clearing the flag only stops the loop from coming
      // round again.
      any_ = false;
    } else {
      piece = rest_.substr(0, split);
      rest_ = rest_.substr(split + kIssueLink.size());
    }
    auto end = piece.find(kLinkEnd);
    if (end == std::string_view::npos || end == 0) continue;
    // The number has to fill the whole space between the prefix and ".md)", so a link such as
    // "_en.md)" is passed over.
    auto number = read_u32(piece.substr(0, end));
    if (!number || *number < minimum_) continue;
    return number;
  }
  return std::nullopt;
}

Result<std::vector<std::uint32_t>> parse_issue_list(std::string_view readme,
                                                    std::uint32_t minimum) {
  std::vector<std::uint32_t> numbers;
  auto sequence = parse_issue_numbers(readme, minimum);
  while (auto number = sequence.next()) numbers.push_back(*number);
  std::sort(numbers.begin(), numbers.end(), std::greater<>());
  // unique removes only neighbours that are equal, so the sort has to come first. README order and
  // repeated links thus do not matter.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  // Smaller numbers were already filtered out, so a complete list ends exactly at the minimum. The
  // empty test guards back().
  if (numbers.empty() || numbers.back() != minimum) return fail(kListIncomplete);
  // With a minimum of 124, links to 126, 124, 125 and 124 give 126, 125, 124. Links to 126 and 124
  // alone fail here.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] != numbers[i + 1] + 1) return fail(kListIncomplete);
  return numbers;
}

Result<Issue> parse_monthly_issue(std::uint32_t number, std::string_view text,
                                  const LinkHosts& hosts) {
  std::string header = "# 《HelloGitHub》第 " + std::to_string(number) + " 期";
  // The " 期" after the number keeps issue 12 from matching the title of issue 125.
  if (!unicode::trim_white_space(text).starts_with(header)) return fail(kNumberMismatch);
  auto statement = text.find(kStatement);
  // The statement closes an issue file, so a text without it is taken as cut short and refused,
  // even if it lists projects.
  if (statement == std::string_view::npos) return fail(kIssueIncomplete);
  std::string_view body = text.substr(0, statement);

  // Holds for project lines that come before the first heading.
  std::string category(kDefaultCategory);
  std::unordered_set<std::string> seen;
  Issue issue{number, {}};
  while (!body.empty()) {
    auto newline = body.find('\n');
    std::string_view line = body.substr(0, newline);
    // Moves on before the line is examined, so the continue below cannot loop on the same line.
    // The last line may lack a newline.
    body = newline == std::string_view::npos ? std::string_view() : body.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = unicode::trim_white_space(line);

    // Project-like lines after the sponsors heading are not read.
    if (line == kSponsors) break;
    if (line.starts_with(kHeadingPrefix)) {
      std::string_view heading = unicode::trim_white_space(line.substr(kHeadingPrefix.size()));
      while (heading.ends_with(kProjectSuffix)) heading.remove_suffix(kProjectSuffix.size());
      category = std::string(heading);
      continue;
    }
    if (auto project = read_project_line(line, category, hosts, seen))
      issue.projects.push_back(std::move(*project));
  }
  // Lines that were not recognised were skipped without an error, so this is where an issue left
  // with no projects is caught.
  if (!validate_issue(issue)) return fail(kProjectsIncomplete);
  return issue;
}

// Applies to freshly parsed issues and to stored ones alike, so a stricter rule here also makes
// older cached records invalid.
bool validate_issue(const Issue& issue) {
  if (issue.projects.empty() || issue.projects.size() > kMaxProjects) return false;
  std::unordered_set<std::string> seen;
  for (const auto& project : issue.projects) {
    if (!links::is_valid_repo(project.repo)) return false;
    if (!seen.insert(ascii::to_lower(project.repo)).second) return false;
    if (unicode::is_blank(project.category)) return false;
    if (!has_cjk_ideograph(project.summary)) return false;
  }
  return true;
}

}  // namespace zarnix::monthly
