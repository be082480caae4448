/*
 * Answers the page's requests for the app's own addresses out of the embedded assets. WebKit calls
 * serve for requests under the registered scheme; it checks the address with is_app_uri, hands the
 * path to answer_asset and turns the resulting SchemeAnswer into a WebKit response. The policy
 * text travels from registration through SchemeData to the HTML answers. Refusals and failures
 * take the same way out as ordinary responses with status 403, 404 or 500, so the request is
 * always finished.
 */
#include "shell/scheme.h"

#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>

#include "assets/assets.h"

namespace zarnix::shell {
namespace {

struct SchemeData {
  std::string csp;
};

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* data = static_cast<const SchemeData*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  SchemeAnswer answer;
  if (!is_app_uri(uri)) {
    answer = {403, "text/plain", "Forbidden", {}};
  } else {
    // The path as written in the address, still percent-encoded.
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    answer = answer_asset(parsed ? g_uri_get_path(parsed) : "/", data->csp);
  }

  // The bytes object borrows the string's buffer instead of copying it. The string therefore lives
  // on the heap and is deleted by the callback once the last reference is dropped, which may be
  // after serve has returned.
  auto* body = new std::string(std::move(answer.body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.mime.c_str());
  // The page sees only the headers given here, so the type is one of them
  // too. The response takes ownership of the headers.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.mime.c_str());
  for (const auto& [name, value] : answer.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

std::string app_url(std::string_view path) {
  return std::string(kScheme) + "://" + kHost + std::string(path);
}

bool is_app_uri(const char* uri) {
  if (!uri) return false;
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  return scheme && g_ascii_strcasecmp(scheme, kScheme) == 0 && host &&
         g_ascii_strcasecmp(host, kHost) == 0 && g_uri_get_port(parsed) == -1 &&
         g_uri_get_userinfo(parsed) == nullptr;
}

SchemeAnswer answer_asset(std::string_view path, const std::string& content_security_policy) {
  // Decoding happens once, here: "/a%20b" is looked up as "/a b". A malformed escape or an encoded
  // zero byte gives null and ends as a 404.
  g_autofree char* decoded = g_uri_unescape_string(std::string(path).c_str(), nullptr);
  const assets::Asset* asset = decoded ? assets::find(decoded) : nullptr;
  if (!asset) return {404, "text/plain", "Not Found", {}};
  auto bytes = assets::decode(*asset);
  if (!bytes) return {500, "text/plain", "Unreadable asset", {}};
  SchemeAnswer answer{200, std::string(asset->mime), std::move(*bytes), {}};
  if (answer.mime == "text/html")
    answer.headers.emplace_back("Content-Security-Policy", content_security_policy);
  return answer;
}

void register_app_scheme(WebKitWebContext* context, std::string content_security_policy) {
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  // The context keeps the SchemeData for serve and frees it through the last callback.
  webkit_web_context_register_uri_scheme(
      context, kScheme, serve, new SchemeData{std::move(content_security_policy)},
      [](gpointer p) { delete static_cast<SchemeData*>(p); });
}

}  // namespace zarnix::shell
