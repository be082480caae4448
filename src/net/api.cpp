/*
 * Builds the HTTPS client for the known hosts and reads text replies through it. The options start
 * from the certificate and routing settings, then gain time limits and a redirect rule that
 * Client::send asks before it follows a Location. fetch_checked sends one GET, turns a failed send
 * or any status but 200 into a fixed or status-bearing text, and passes a 200 to read_body_capped,
 * which collects chunks until an empty one marks the end.
 */
#include "net/api.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "util/utf8.h"

namespace zarnix::net {

ClientOptions options_from(const Settings& settings) {
  ClientOptions o;
  o.ca_file = settings.ca_file;
  o.connect_to = settings.connect_to;
  return o;
}

RedirectPolicy api_redirect_policy(const Hosts& hosts) {
  std::array<std::string, 7> allowed{hosts.github_web,          hosts.github_api,
                                     hosts.github_raw,          hosts.github_objects,
                                     hosts.github_release_assets, hosts.catalog_site,
                                     "www." + hosts.catalog_site};
  // The list is captured by value because the rule is kept in the client's options, beyond the
  // life of the hosts reference.
  return [allowed](std::span<const std::string> requested, const Url& next) -> Result<void> {
    // The list already holds the first address, so the fifth redirect arrives with 5 entries and
    // passes, and the sixth arrives with 6 and is refused.
    if (requested.size() > 5) return fail(kRedirectUntrusted);
    if (!is_plain_https(next)) return fail(kRedirectUntrusted);
    if (next.host.empty() || std::find(allowed.begin(), allowed.end(), next.host) == allowed.end())
      return fail(kRedirectUntrusted);
    return {};
  };
}

ClientOptions api_client_options(const Settings& settings) {
  ClientOptions o = options_from(settings);
  o.user_agent = kUserAgent;
  o.connect_timeout = milliseconds(10'000);
  o.read_timeout = milliseconds(30'000);
  o.https_only = true;
  o.redirect_policy = api_redirect_policy(settings.hosts);
  return o;
}

Result<Client> api_client(const Settings& settings) {
  return Client::create(api_client_options(settings));
}

Result<std::string> fetch_checked(const Client& client, const std::string& url,
                                  milliseconds total_timeout) {
  auto response = client.send({.url = url, .total_timeout = total_timeout, .bulk = true});
  if (!response) return fail(kConnectFailed);
  int status = response->status();
  if (status == 200) return read_body_capped(*response);
  if (status == 403 || status == 429) return fail(kRateLimited);
  if (status == 404) return fail(kNotFound);
  return fail("服务暂不可用（HTTP " + std::to_string(status) + "）");
}

Result<std::string> read_body_capped(Response& response) {
  std::string body;
  // Spares the regrowth of large bodies; the limit still decides.
  if (auto length = response.headers().get("content-length")) {
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
    // A malformed or overflowing length is ignored, and a huge one reserves no more than the
    // limit.
    if (ec == std::errc() && end == length->data() + length->size()) body.reserve(std::min(n, kBodyLimit));
  }
  for (;;) {
    auto chunk = response.next_chunk();
    if (!chunk) return fail(kConnectFailed);
    if (chunk->empty()) break;
    // Subtracting cannot wrap, since body never grows past the limit. With 10,485,700 bytes held,
    // a chunk of 60 fits and one of 61 fails.
    if (chunk->size() > kBodyLimit - body.size()) return fail(kBodyTooLarge);
    body.append(*chunk);
  }
  // Checked on the whole body, because a multi-byte character may be split between two chunks.
  if (!unicode::is_valid_utf8(body)) return fail(kBodyNotUtf8);
  return body;
}

}  // namespace zarnix::net
