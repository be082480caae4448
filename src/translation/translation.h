// Translating chosen ranges of a stored README into simplified Chinese through
// the outside chat-completions service, and keeping the translations in
// `readme_zh` under the README's revision. Replies are untrusted: they are only
// ever stored and answered as text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "net/http.h"
#include "project/readme.h"
#include "runtime/async_lock.h"
#include "runtime/lock.h"
#include "store/store.h"
#include "util/result.h"

namespace zarnix::translation {

using std::chrono::milliseconds;
using project::Translations;

inline constexpr std::size_t kMaxRanges = 24;
inline constexpr std::size_t kUnitBudget = 1'800;  // UTF-16 units over all ranges of a call
inline constexpr milliseconds kConnectTimeout{10'000};
inline constexpr milliseconds kTotalTimeout{100'000};  // each request, until its body is read
inline constexpr std::string_view kServicePath = "/v1/chat/completions";

inline constexpr const char* kReadmeChanged = "项目说明已更新，请重新打开详情后翻译";
inline constexpr const char* kInvalidRanges = "项目说明的翻译范围无效";
inline constexpr const char* kTimedOut = "翻译超时，请重试";
inline constexpr const char* kUnreachable = "无法连接哔哩哔哩翻译服务，请检查网络";
inline constexpr const char* kTooFrequent = "翻译请求过于频繁，请稍后继续";
inline constexpr const char* kUnreadable = "读取译文失败，请重试";
inline constexpr const char* kIncomplete = "翻译服务返回的内容不完整，请重试";
inline constexpr const char* kSaveFailed = "无法在本机保存译文，请重试";

// The service's client and where its requests go.
struct Translator {
  net::Client client;
  std::string host;
  milliseconds total_timeout = kTotalTimeout;
};

// Connect 10 s, https only, no redirects, no user agent, no credentials.
net::ClientOptions translation_client_options(const Settings& settings);
Result<Translator> translation_client(const Settings& settings);

using Range = std::pair<std::uint64_t, std::uint64_t>;  // UTF-16 offsets, end exclusive

struct Segment {
  std::string key;   // "start:end"
  std::string text;  // the README between the offsets, untrimmed
};

// The stored README body when the repository is in the catalogue and the
// stored text and path still have this revision. REQUIRES: the store's lock.
Result<std::string> load_readme_source(store::Store& store, std::string_view repo,
                                       std::string_view revision);

// 1 to 24 ascending, non-overlapping, non-blank ranges within the text,
// 1,800 units in all, none splitting a surrogate pair.
Result<std::vector<Segment>> build_translation_segments(std::string_view body,
                                                        const std::vector<Range>& ranges);

// The prompt and the request body for these texts, numbered from "1".
std::string translation_prompt(const std::vector<std::string>& texts);
std::string translation_request_body(const std::vector<std::string>& texts);

// The n translations of a reply body, in order.
Result<std::vector<std::string>> parse_translation_reply(std::string_view body, std::size_t n);

// The trimmed, non-empty text under the key i ("1", "2", ...).
Result<std::string> lookup_translated_segment(const nlohmann::json& reply, std::size_t i);

// Merges the translations into the stored ones of this revision, after
// checking the revision again. REQUIRES: the store's lock.
Result<void> save_translations(store::Store& store, std::string_view repo,
                               std::string_view revision, const Translations& translations);

// The body of `translate_readme`: one call at a time under `lock`, the store
// held only before and after the request.
Result<Translations> translate_readme(runtime::AsyncLock& lock, Shared<store::Store>& store,
                                      const Translator& translator, std::string_view repo,
                                      std::string_view revision, const std::vector<Range>& ranges);

}  // namespace zarnix::translation
