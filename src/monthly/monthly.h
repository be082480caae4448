// The HelloGitHub monthly: the records the program keeps its issues in, the
// issues built into the program, and the parsers that turn HelloGitHub's
// README and issue files into records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace zarnix::monthly {

inline constexpr const char* kListIncomplete = "HelloGitHub 期号列表不完整";
inline constexpr const char* kNumberMismatch = "HelloGitHub 期号不匹配";
inline constexpr const char* kIssueIncomplete = "HelloGitHub 月刊不完整";
inline constexpr const char* kProjectsIncomplete = "HelloGitHub 项目或简介不完整";

inline constexpr std::size_t kMaxProjects = 200;
inline constexpr std::size_t kMaxCategoryChars = 40;
inline constexpr std::size_t kMaxSummaryChars = 160;

struct Project {
  std::string repo;  // owner/name in the letter case of the issue's link
  std::string category;
  std::string summary;
  bool operator==(const Project&) const = default;
};

struct Issue {
  std::uint32_t number = 0;
  std::vector<Project> projects;  // in the order of the issue file
  bool operator==(const Issue&) const = default;
};

struct Monthly {
  std::int64_t checked = 0;   // last successful refresh; 0 for the built-in issues
  std::vector<Issue> issues;  // newest first
  bool operator==(const Monthly&) const = default;
};

nlohmann::ordered_json to_json(const Project& project);
nlohmann::ordered_json to_json(const Issue& issue);
nlohmann::ordered_json to_json(const Monthly& monthly);

// Strict readers: every key present (any order), none twice, unknown keys
// ignored, the issue number within 32 bits.
std::optional<Project> read_project(const nlohmann::json& value);
std::optional<Issue> read_issue(const nlohmann::json& value);
std::optional<Monthly> read_monthly(const nlohmann::json& value);
// The whole text: a Monthly, or nothing when it is not strict JSON of one.
std::optional<Monthly> read_monthly_text(std::string_view text);

// Issues 124 down to 105, read once from the data built into the program.
const std::vector<Issue>& builtin_issues();

// The hosts the issue files link to.
struct LinkHosts {
  std::string github_web;
  std::string hellogithub_web;  // its click-counting links wrap GitHub addresses
};

// The issue numbers a README links ("/content/HelloGitHub" N ".md)"), read
// one at a time in README order; numbers below the minimum are passed over.
// The README must outlive the sequence.
class IssueNumbers {
 public:
  std::optional<std::uint32_t> next();

 private:
  friend IssueNumbers parse_issue_numbers(std::string_view readme, std::uint32_t minimum);
  IssueNumbers(std::string_view rest, bool any, std::uint32_t minimum)
      : rest_(rest), any_(any), minimum_(minimum) {}
  std::string_view rest_;  // the README after the last link read
  bool any_;               // a piece is left to read
  std::uint32_t minimum_;
};

IssueNumbers parse_issue_numbers(std::string_view readme, std::uint32_t minimum);

// The numbers from the newest linked issue down to `minimum` without a gap,
// newest first; kListIncomplete otherwise.
Result<std::vector<std::uint32_t>> parse_issue_list(std::string_view readme,
                                                    std::uint32_t minimum);

// Issue `number` from its Markdown file.
Result<Issue> parse_monthly_issue(std::uint32_t number, std::string_view text,
                                  const LinkHosts& hosts);

// 1 to 200 projects, valid and distinct (ASCII letter case ignored)
// repositories, non-blank categories, summaries with a CJK ideograph.
bool validate_issue(const Issue& issue);

}  // namespace zarnix::monthly
