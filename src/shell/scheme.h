// The app's own origin, zarnix://localhost/, served from the embedded asset
// table.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;

namespace zarnix::shell {

inline constexpr const char* kScheme = "zarnix";
inline constexpr const char* kHost = "localhost";

// "zarnix://localhost" followed by the path.
std::string app_url(std::string_view path);

// Whether the address belongs to the app's origin: scheme zarnix, host
// localhost, no port and no user part.
bool is_app_uri(const char* uri);

struct SchemeAnswer {
  int status = 200;
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The answer for a request path (percent-encoded, as in the address). HTML
// pages carry the content-security policy.
SchemeAnswer answer_asset(std::string_view path, const std::string& content_security_policy);

// Registers the scheme on the web context as secure and CORS-enabled and
// serves it with answer_asset.
void register_app_scheme(WebKitWebContext* context, std::string content_security_policy);

}  // namespace zarnix::shell
