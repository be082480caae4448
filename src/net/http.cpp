/*
 * Sends requests through curl and follows redirects itself, with a new Hop for each address.
 * Client::create builds the shared Impl with its trust store, routes and connection pool; send
 * loops over hops until a reply is not to be followed, then moves that hop into the Response. The
 * body is thus still unread when send returns, and Response::next_chunk pulls it from the network
 * on demand. Each hop holds a share of the Impl, so a Response stays readable after its Client is
 * gone.
 */
#include "net/http.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <mutex>

#include "net/client_impl.h"
#include "net/curl_url.h"
#include "net/hop.h"
#include "net/trust.h"
#include "util/ascii.h"

namespace zarnix::net {

namespace {

void global_init() {
  // Threads that create their first clients together wait here until curl is set up.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using ascii::iequals;

constexpr size_t kRedirectBodyLimit = 64 * 1024;

// 300 and 304 are left out, so send returns them as ordinary responses even with a Location.
bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Credentials must not travel to another site with a redirect.
bool is_sensitive_header(std::string_view name) {
  return iequals(name, "authorization") || iequals(name, "cookie") ||
         iequals(name, "proxy-authorization");
}

}  // namespace

// ---------------------------------------------------------------- Headers

void Headers::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [n, v] : fields_)
    if (iequals(n, name)) return std::string_view(v);
  return std::nullopt;
}

std::vector<std::string_view> Headers::all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : fields_)
    if (iequals(n, name)) out.emplace_back(v);
  return out;
}

// ---------------------------------------------------------------- Client::Impl

Client::Impl::~Impl() {
  // Runs when the last client copy and the last hop have let go, so no transfer still uses the
  // connect_to list, which curl reads without copying.
  pool.clear();
  X509_STORE_free(trust);
  curl_slist_free_all(connect_to);
}

// ---------------------------------------------------------------- Response

Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

Result<std::string_view> Response::next_chunk() {
  // A Response without a hop, such as a default-built one, reads as an empty body.
  if (!hop_) return std::string_view();
  return hop_->next_chunk();
}

// ---------------------------------------------------------------- Client

Result<Client> Client::create(ClientOptions options) {
  global_init();
  auto impl = std::make_shared<Impl>();
  auto trust = build_trust(options.ca_file);
  if (!trust) return std::unexpected(trust.error());
  impl->trust = *trust;
  for (const auto& [from, to] : options.connect_to) {
    std::string entry = from + ":" + to;
    impl->connect_to = curl_slist_append(impl->connect_to, entry.c_str());
  }
  // Moved last, because the loop above still reads the routes from options.
  impl->options = std::move(options);
  return Client(std::move(impl));
}

const ClientOptions& Client::options() const {
  static const ClientOptions none;
  return impl_ ? impl_->options : none;
}

Result<Response> Client::send(Request request) const {
  if (!impl_) return fail(FailureKind::connect, "the client was not built");
  std::optional<Clock::time_point> deadline;
  // Set once for the whole chain and the body: with 25 s allowed and 10 s spent on a redirect, 15
  // s remain for everything after it.
  if (request.total_timeout) deadline = Clock::now() + *request.total_timeout;
  std::vector<std::string> requested{request.url};
  std::string current = request.url;
  bool redirected = false;

  for (;;) {
    auto hop = std::make_unique<Hop>(impl_, deadline, request.stop);
    if (auto e = hop->start(request, current)) return std::unexpected(*e);
    if (auto e = hop->await_head()) return std::unexpected(*e);

    auto location = hop->header("location");
    // Without a policy a redirect is handed to the caller as it is, and so is one that has no
    // Location.
    if (!impl_->options.redirect_policy || !is_redirect_status(hop->status) || !location) {
      Response response;
      response.status_ = hop->status;
      response.headers_ = hop->take_headers();
      response.url_ = current;
      response.redirected_ = redirected;
      response.hop_ = std::move(hop);
      return response;
    }

    UrlHandle base;
    std::string target(*location);
    // Setting the second address on the same handle resolves it against the first: from /a/b/c, a
    // Location of ../x becomes /a/x.
    if (!base.h || curl_url_set(base.h, CURLUPART_URL, current.c_str(), kUrlSetFlags) != CURLUE_OK ||
        curl_url_set(base.h, CURLUPART_URL, target.c_str(), kUrlSetFlags) != CURLUE_OK)
      return fail(FailureKind::connect, "redirect to an invalid address");
    auto next = url_from(base.h);
    if (!next) return fail(FailureKind::connect, next.error().text);
    auto verdict = impl_->options.redirect_policy(requested, *next);
    if (!verdict) return fail(FailureKind::redirect, verdict.error().text);

    int status = hop->status;
    // Reading a short body to its end lets the reset below return the connection to the pool,
    // where the next hop to the same origin can pick it up.
    hop->discard_body(kRedirectBodyLimit);
    hop.reset();
    // A 303 turns everything but HEAD into GET, while 301 and 302 do so for POST alone. A PUT
    // answered with 302 keeps its method and body, as does any request after 307 or 308.
    if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
      if (request.method != "HEAD") request.method = "GET";
      request.body.reset();
      std::erase_if(request.headers, [](const auto& h) { return iequals(h.first, "content-type"); });
    }
    auto from = parse_url(current);
    // The headers are erased from the request itself, so a chain that later returns to the first
    // site does not get them back.
    if (!from || !same_origin(*from, *next))
      std::erase_if(request.headers, [](const auto& h) { return is_sensitive_header(h.first); });
    current = next->text;
    requested.push_back(current);
    redirected = true;
  }
}

}  // namespace zarnix::net
