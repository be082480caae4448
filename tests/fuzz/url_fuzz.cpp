// The URL reader with the three redirect rules: every address a rule
// follows is HTTPS on one of its hosts, without a user part or a port. A
// normalised HTTPS address reads back the same.
#include <algorithm>
#include <array>

#include "fuzz_check.h"
#include "net/api.h"
#include "net/http.h"
#include "update/github/github.h"
#include "update/mirror/mirror.h"

namespace {

using zarnix::net::Url;

bool same(const Url& a, const Url& b) {
  return a.text == b.text && a.scheme == b.scheme && a.host == b.host && a.port == b.port &&
         a.user == b.user && a.password == b.password && a.path == b.path && a.query == b.query;
}

}  // namespace

// Byte 0: how many addresses the chain already holds (1 to 8), and whether it
// began on GitHub's web host (bit 3).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zarnix::Hosts hosts;
  static const auto api = zarnix::net::api_redirect_policy(hosts);
  static const auto update = zarnix::update::github::update_redirect_policy(hosts);
  static const auto installer = zarnix::update::mirror::installer_redirect_policy(hosts);

  auto [choice, rest] = fuzz::split(data, size);
  auto url = zarnix::net::parse_url(rest);
  if (!url) return 0;
  FUZZ_CHECK(!url->scheme.empty());
  FUZZ_CHECK(url->path.starts_with('/'));
  FUZZ_CHECK(!std::any_of(url->host.begin(), url->host.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
  // The addresses requests go to: read again, they stay the same. (curl
  // normalises odd forms of other schemes further on a second reading.)
  if (url->scheme == "https" && !url->host.empty()) {
    auto reread = zarnix::net::parse_url(url->text);
    FUZZ_CHECK(reread && same(*reread, *url));
  }

  std::vector<std::string> requested((choice & 7) + 1,
                                     (choice & 8) ? "https://github.com/o/r/releases/download/v1/a.exe"
                                                  : "https://api.github.com/repos/o/r");

  if (api(requested, *url)) {
    const std::array<std::string, 7> allowed{hosts.github_web, hosts.github_api, hosts.github_raw,
                                             hosts.github_objects, hosts.github_release_assets,
                                             hosts.catalog_site, "www." + hosts.catalog_site};
    FUZZ_CHECK(url->scheme == "https");
    FUZZ_CHECK(!url->user && !url->password && !url->port);
    FUZZ_CHECK(std::find(allowed.begin(), allowed.end(), url->host) != allowed.end());
    FUZZ_CHECK(requested.size() <= 5);
  }
  if (update(requested, *url)) {
    FUZZ_CHECK(url->scheme == "https");
    FUZZ_CHECK(!url->user && !url->password && !url->port);
    FUZZ_CHECK(url->host == hosts.github_objects || url->host == hosts.github_release_assets);
    FUZZ_CHECK(requested.front().starts_with("https://" + hosts.github_web + "/"));
    FUZZ_CHECK(requested.size() <= 4);
  }
  if (installer(requested, *url)) {
    FUZZ_CHECK(url->scheme == "https");
    FUZZ_CHECK(!url->user && !url->password && !url->port);
    FUZZ_CHECK(url->host == "modelscope.cn" || url->host.ends_with(".modelscope.cn"));
    FUZZ_CHECK(requested.size() <= 4);
  }
  return 0;
}
