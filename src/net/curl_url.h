// The curl URL handle behind parse_url(), shared by the net module's own .cpp
// files (the redirect loop resolves a Location against the current address
// with it). Include this header only from src/net/*.cpp.
#pragma once

#include <curl/curl.h>

#include "net/http.h"

namespace zarnix::net {

struct UrlHandle {
  CURLU* h = curl_url();
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  ~UrlHandle() { curl_url_cleanup(h); }
};

inline constexpr unsigned kUrlSetFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE;

// Normalises the handle too: lower-case host, no fragment (never sent).
Result<Url> url_from(CURLU* h);

// The port requests to the address go to: its own, else the scheme's.
int default_port(const Url& u);

bool same_origin(const Url& a, const Url& b);

}  // namespace zarnix::net
