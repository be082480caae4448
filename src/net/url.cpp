/*
 * Reads address text into Url values through curl's URL handle, compares and classifies them, and
 * appends form-encoded pairs to an address. Parsing goes from parse_url through read_url to
 * url_from, which normalises the handle itself before copying its parts out, so the text and the
 * separate fields agree. with_query works on the plain string and does not parse it.
 */
#include <cstdlib>
#include <memory>

#include "net/curl_url.h"
#include "util/ascii.h"

namespace zarnix::net {

namespace {

// A part the address lacks makes curl return an error code, which becomes nullopt here. Callers
// can therefore tell a missing user or port from one that is present.
std::optional<std::string> url_part(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  CURLUcode rc = curl_url_get(h, part, &out, flags);
  // curl may hand back a copy even when it fails (a host it cannot convert
  // to punycode), so it is freed whatever the code.
  std::unique_ptr<char, decltype(&curl_free)> owned(out, &curl_free);
  if (rc != CURLUE_OK || !out) return std::nullopt;
  return std::string(out);
}

Result<Url> read_url(const std::string& text) {
  UrlHandle u;
  if (!u.h) return fail(kInvalidAddress);
  if (curl_url_set(u.h, CURLUPART_URL, text.c_str(), kUrlSetFlags) != CURLUE_OK)
    return fail(kInvalidAddress);
  return url_from(u.h);
}

}  // namespace

Result<Url> url_from(CURLU* h) {
  Url u;
  u.host = ascii::to_lower(url_part(h, CURLUPART_HOST, CURLU_PUNYCODE).value_or(""));
  // The lower-case punycode host goes back into the handle before the whole address is read, so
  // Url::text carries the same host as Url::host. Reading the text first would leave the two
  // different.
  if (!u.host.empty()) curl_url_set(h, CURLUPART_HOST, u.host.c_str(), 0);
  curl_url_set(h, CURLUPART_FRAGMENT, nullptr, 0);
  auto text = url_part(h, CURLUPART_URL);
  auto scheme = url_part(h, CURLUPART_SCHEME);
  if (!text || !scheme) return fail(kInvalidAddress);
  u.text = *text;
  u.scheme = ascii::to_lower(*scheme);
  if (auto port = url_part(h, CURLUPART_PORT)) u.port = std::atoi(port->c_str());
  u.user = url_part(h, CURLUPART_USER);
  u.password = url_part(h, CURLUPART_PASSWORD);
  u.path = url_part(h, CURLUPART_PATH).value_or("/");
  u.query = url_part(h, CURLUPART_QUERY).value_or("");
  return u;
}

int default_port(const Url& u) {
  if (u.port) return *u.port;
  if (u.scheme == "https") return 443;
  if (u.scheme == "http") return 80;
  return 0;
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && default_port(a) == default_port(b);
}

Result<Url> parse_url(std::string_view text) {
  ZX_TRY(Url first, read_url(std::string(text)));
  // A host is decoded only after its form is judged, so "%31%32%37.1" comes
  // out as "127.1", which curl reads as 127.0.0.1 when the request is sent.
  // The written form read again is the address requests go to.
  return read_url(first.text);
}

bool is_plain_https(const Url& url) {
  return url.scheme == "https" && !url.user && !url.password && !url.port;
}

namespace {

void form_encode(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The bytes must be unsigned: 0xE4 gives the table indexes 14 and 4, hence "%E4", while a
  // negative char would index outside the table.
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '*' || c == '-' || c == '.' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

}  // namespace

std::string with_query(std::string_view address,
                       const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out(address);
  auto hash = out.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = out.substr(hash);
    out.resize(hash);
  }
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (first && out.find('?') == std::string::npos) {
      out += '?';
    } else if (!(first && (out.back() == '?' || out.back() == '&'))) {
      out += '&';
    }
    first = false;
    form_encode(out, name);
    out += '=';
    form_encode(out, value);
  }
  return out + fragment;
}

}  // namespace zarnix::net
