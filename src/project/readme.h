// README pages of catalogue apps: fetched from GitHub (preferring the author's
// own Chinese README when the README links one), cut to 64,000 characters and
// cached in `readmes` for six hours. Each answer carries a revision that ties
// translations to the exact text, and the translations stored for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "net/api.h"
#include "net/http.h"
#include "runtime/lock.h"
#include "store/database.h"
#include "store/store.h"
#include "util/result.h"

namespace zarnix::project {

using std::chrono::milliseconds;

// Part of every revision: another model leaves every stored translation without a match.
inline constexpr std::string_view kTranslationModel = "Index-Translate-35B-A3B";
inline constexpr std::size_t kReadmeCharLimit = 64'000;  // Unicode scalar values
inline constexpr std::int64_t kFreshSeconds = 21'600;     // a row this old is still fresh
inline constexpr milliseconds kReadmeRequestTimeout{12'000};
inline constexpr std::string_view kMainReadmePath = "README.md";

inline constexpr const char* kGithubUnreachable = "暂时无法连接 GitHub";
inline constexpr const char* kReadmeBlank = "项目说明为空";

// "start:end" (UTF-16 offsets into the text, end exclusive) -> Chinese text.
using Translations = std::map<std::string, std::string>;
nlohmann::ordered_json to_json(const Translations& translations);

struct Readme {
  std::string text;
  std::string path;
  bool stale = false;      // an old cached copy answered because the fetch failed
  bool truncated = false;  // the fetched text was longer than kReadmeCharLimit
  std::string revision;
  Translations translations;
};

// Keys in the order text, path, stale, truncated, revision, translations.
nlohmann::ordered_json to_json(const Readme& readme);

// SHA-256 of "v1", NUL, the model name, NUL, path, NUL, body; lower-case hex.
std::string readme_revision(std::string_view body, std::string_view path);

// The translations stored for this repository and revision; empty when there
// are none, the row does not parse, or the database fails.
Translations load_translations(store::Database& connection, std::string_view repo,
                               std::string_view revision);

// The path of an author's Chinese README linked from the text (as the link
// wrote it, without a leading "./" or "/"), or nothing.
std::optional<std::string> find_chinese_readme_link(std::string_view text);

// The first kReadmeCharLimit characters of valid UTF-8 text, and whether
// anything was cut.
std::pair<std::string_view, bool> cut_readme(std::string_view text);

struct ReadmeOptions {
  milliseconds request_timeout = kReadmeRequestTimeout;  // each README request, body included
  milliseconds chinese_timeout = net::kFetchCheckedTimeout;  // the Chinese README's fetch
  // Unix seconds to judge and stamp rows by; none: the database's unixepoch().
  std::optional<std::int64_t> now;
};

// The body of `readme`. The store is held only around the database steps.
Result<Readme> readme(const net::Client& api, const Hosts& hosts, Shared<store::Store>& store,
                      std::string_view repo, const ReadmeOptions& options = {});

}  // namespace zarnix::project
