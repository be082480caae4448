// The shared client `api` (GitHub and the catalogue site), its redirect rule,
// and the GET routine and body reader with the system's fixed texts.
#pragma once

#include <cstddef>
#include <string>

#include "app/config.h"
#include "app/settings.h"
#include "net/http.h"
#include "util/result.h"

namespace zarnix::net {

inline constexpr const char* kUserAgent = config::kUserAgent;  // "Zarnix/0.2.5"
inline constexpr std::size_t kBodyLimit = 10'485'760;  // 10 MiB: accepted; one byte more is not
inline constexpr milliseconds kFetchCheckedTimeout{25'000};

inline constexpr const char* kRedirectUntrusted = "下载重定向不受信任";
inline constexpr const char* kConnectFailed = "连接失败，请检查网络后重试";
inline constexpr const char* kRateLimited = "接口访问受限，请稍后重试";
inline constexpr const char* kNotFound = "未找到公开的正式版本";
inline constexpr const char* kBodyTooLarge = "响应过大";
inline constexpr const char* kBodyNotUtf8 = "响应编码无效";

// What every client takes from the settings: the extra CA and the connect-to
// routes; everything else at its default (no user agent, no redirects).
ClientOptions options_from(const Settings& settings);

// Follows at most 5 redirects, only to plain https (no user part, no port) on
// one of the seven GitHub and catalogue-site hosts; refuses with
// "下载重定向不受信任".
RedirectPolicy api_redirect_policy(const Hosts& hosts);

// "Zarnix/0.2.5", connect 10 s, 30 s read stall, no total limit, https only,
// api_redirect_policy.
ClientOptions api_client_options(const Settings& settings);
Result<Client> api_client(const Settings& settings);

// GET with a total limit (25 s unless given); the body of a 200 as text, or
// one of the fixed texts.
Result<std::string> fetch_checked(const Client& client, const std::string& url,
                                  milliseconds total_timeout = kFetchCheckedTimeout);

// Reads the rest of the body: at most 10 MiB (checked before each piece is
// kept), UTF-8, returned as is (a byte-order mark stays).
Result<std::string> read_body_capped(Response& response);

}  // namespace zarnix::net
