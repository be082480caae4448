// The HTTP client every outside request goes through (libcurl underneath).
//
// A Client holds settings shared by its requests (user agent, connect and
// read-stall limits, allowed schemes, redirect policy, extra CA, connect-to)
// and is cheap to copy; copies share one pool of connections and may be used
// from many threads at once. send() returns as soon as the final response's
// status and headers are in; the body is then pulled piece by piece with
// Response::next_chunk(), so nothing forces a whole body into memory.
//
// Redirects are followed by send() itself, one hop at a time, and only when
// the client has a policy; every hop is shown to it first. Without a policy a
// 3xx response is returned like any other.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace zarnix::net {

using std::chrono::milliseconds;

// An address as the URL parser reads it. `host` is lower case (IDN hosts in
// punycode); `port` only when the address names one; `user` and `password`
// whenever the address has them, even empty ("https://:@host/").
struct Url {
  std::string text;  // the whole address, normalised
  std::string scheme;
  std::string host;
  std::optional<int> port;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string path;   // "/" at least
  std::string query;  // without "?"; empty when none
};

inline constexpr const char* kInvalidAddress = "无效的地址";

// Fails with "无效的地址" when the text is not an absolute address.
Result<Url> parse_url(std::string_view text);

// HTTPS on its own port with no user part at all: even an empty one makes
// curl send an Authorization header. Every rule on where a request may go
// asks this before it looks at the host.
bool is_plain_https(const Url& url);

// The address with the pairs appended to its query, form-encoded
// (application/x-www-form-urlencoded: space as "+", other bytes outside
// A-Z a-z 0-9 * - . _ as upper-case %XX).
std::string with_query(std::string_view address,
                       const std::vector<std::pair<std::string, std::string>>& pairs);

// Follow (a value) or refuse (the failure whose text ends the request).
// `requested` holds every address requested in this chain so far, the first
// one included; `next` is where the redirect points.
using RedirectPolicy =
    std::function<Result<void>(std::span<const std::string> requested, const Url& next)>;

struct ClientOptions {
  std::optional<std::string> user_agent;  // none: no User-Agent header at all
  milliseconds connect_timeout{10'000};   // connection and TLS handshake
  // Longest wait for the next piece of a response (also for its headers).
  std::optional<milliseconds> read_timeout;
  bool https_only = true;  // any other scheme fails before anything is sent
  RedirectPolicy redirect_policy;  // empty: redirects are not followed
  std::string ca_file;             // PEM certificates trusted besides the system's
  // "HOST:PORT" -> "ADDR:PORT": connect elsewhere, keep the name (TLS, Host).
  std::map<std::string, std::string> connect_to;
  // The proxy always comes from the environment (https_proxy, no_proxy, ...).
};

// Header fields in the order received; names compare without letter case.
class Headers {
 public:
  void add(std::string name, std::string value);
  // The first value of the field, if any.
  std::optional<std::string_view> get(std::string_view name) const;
  std::vector<std::string_view> all(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent as is; set Content-Type yourself
  // From the start of send() until the body's end has been read.
  std::optional<milliseconds> total_timeout;
  std::stop_token stop;  // cancels sending and reading at once
  // A large body (a release file, a feed): a receive buffer big enough for
  // full speed. Small answers use curl's own size; every hop holds its
  // buffer from the connect on.
  bool bulk = false;
};

class Hop;  // the hop whose answer a Response reads; private to the client

class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  // The connection serves another request only when the body was read to
  // its end and nothing came after it; any other ending closes it.
  ~Response();

  int status() const { return status_; }
  const Headers& headers() const { return headers_; }
  // The address that gave this response: the request's own text when no
  // redirect was followed, else the last hop's.
  const std::string& url() const { return url_; }
  bool redirected() const { return redirected_; }

  // The next piece of the body; empty at its end. The view stays valid until
  // the next call. After an error or the end, further calls repeat it.
  Result<std::string_view> next_chunk();

 private:
  friend class Client;
  Response() = default;
  int status_ = 0;
  Headers headers_;
  std::string url_;
  bool redirected_ = false;
  std::unique_ptr<Hop> hop_;
};

class Client {
 public:
  // An empty client, only a place holder: its send() fails at once.
  Client() = default;
  // Fails with the client library's description when it cannot be set up
  // (for instance an unreadable CA file).
  static Result<Client> create(ClientOptions options);

  // Sends the request, follows redirects the policy allows and answers once
  // the final status and headers are in. A failure here or of next_chunk()
  // is of kind connect, timeout, redirect, cancelled or broken.
  Result<Response> send(Request request) const;

  const ClientOptions& options() const;

 private:
  struct Impl;
  friend class Hop;
  explicit Client(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};
}  // namespace zarnix::net
