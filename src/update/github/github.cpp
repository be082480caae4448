/*
 * Reads the latest GitHub release into a validated Manifest and opens the installer download.
 * fetch_latest_github_release gets the JSON and check_github_update judges it, refusing the
 * release as a whole when any required part is missing or does not match. Lookup and download use
 * clients built from the same options, including the redirect policy.
 */
#include "update/github/github.h"

#include "net/api.h"
#include "update/update.h"
#include "util/json.h"

namespace zarnix::update::github {
namespace {

// Bounds the list of URLs already requested: with four in it one more hop may follow, with five it
// is refused.
constexpr std::size_t kMaxVisited = 4;

// A missing member and one of the wrong type are refused alike, so a changed reply format is not
// mistaken for a default value.
Result<std::string> text_member(const SortedJson& object, std::string_view key) {
  const SortedJson* value = json::member(object, key);
  if (!value || !value->is_string()) return fail(kReleaseRejected);
  return value->get<std::string>();
}

Result<bool> flag_member(const SortedJson& object, std::string_view key) {
  const SortedJson* value = json::member(object, key);
  if (!value || !value->is_boolean()) return fail(kReleaseRejected);
  return value->get<bool>();
}

}  // namespace

net::RedirectPolicy update_redirect_policy(const Hosts& hosts) {
  // The host names are copied into the closure, so the policy does not depend on the lifetime of
  // `hosts`.
  return [web = hosts.github_web, objects = hosts.github_objects,
          assets = hosts.github_release_assets](std::span<const std::string> requested,
                                                const net::Url& next) -> Result<void> {
    if (requested.empty() || requested.size() > kMaxVisited) return fail(net::kRedirectUntrusted);
    auto first = net::parse_url(requested.front());
    // Only a chain that began at the web host may redirect. A lookup that starts at the API host
    // therefore gets no redirect unless both names are configured the same.
    if (!first || first->host != web) return fail(net::kRedirectUntrusted);
    if (!net::is_plain_https(next)) return fail(net::kRedirectUntrusted);
    // The web host itself is not an accepted target; a hop has to land on one of the two file
    // hosts.
    if (next.host != objects && next.host != assets) return fail(net::kRedirectUntrusted);
    return {};
  };
}

net::ClientOptions update_client_options(const Settings& settings) {
  net::ClientOptions o = net::options_from(settings);
  o.user_agent = net::kUserAgent;
  o.connect_timeout = net::milliseconds(6'000);
  o.read_timeout = net::milliseconds(20'000);
  o.https_only = true;
  o.redirect_policy = update_redirect_policy(settings.hosts);
  return o;
}

Result<net::Client> update_client(const Settings& settings) {
  return net::Client::create(update_client_options(settings));
}

// Puts back the "v" that check_github_update strips from the tag: version 1.4.0 leads to a path
// with /releases/download/v1.4.0/ before the file name.
std::string installer_download_url(const Hosts& hosts, std::string_view version,
                                   std::string_view file) {
  return "https://" + hosts.github_web + "/" + std::string(kOwner) + "/" + std::string(kName) +
         "/releases/download/v" + std::string(version) + "/" + std::string(file);
}

Result<Manifest> check_github_update(std::string_view release_json, std::string_view target,
                                     const Hosts& hosts) {
  auto doc = json::parse_strict(release_json);
  if (!doc || !doc->is_object()) return fail(kReleaseRejected);
  ZX_TRY(bool draft, flag_member(*doc, "draft"));
  ZX_TRY(bool prerelease, flag_member(*doc, "prerelease"));
  ZX_TRY(std::string tag, text_member(*doc, "tag_name"));
  ZX_TRY(std::string published, text_member(*doc, "published_at"));
  const SortedJson* body = json::member(*doc, "body");
  // A null body is accepted and ends up as empty notes.
  if (!json::is_string_or_null(body)) return fail(kReleaseRejected);
  const SortedJson* asset_list = json::member(*doc, "assets");
  if (!asset_list) return fail(kReleaseRejected);
  auto assets = release::read_asset_list(*asset_list);
  if (!assets) return fail(kReleaseRejected);

  if (draft || prerelease || !tag.starts_with('v')) return fail(kReleaseRejected);
  // The tag v1.4.0 gives 1.4.0, from which the expected installer name and URL are derived.
  std::string version = tag.substr(1);
  auto expected = installer_asset_for_target(version, target);
  if (!expected) return fail(kReleaseRejected);

  const release::Asset* installer = nullptr;
  for (const auto& asset : *assets) {
    // The loop runs on after a match, since only a full pass can show that the name occurs once.
    // Assets with other names are ignored.
    if (asset.name != *expected) continue;
    if (installer) return fail(kReleaseRejected);  // two with the same name
    installer = &asset;
  }
  if (!installer) return fail(kReleaseRejected);
  // The URL must equal the rebuilt one character for character, so the release data cannot choose
  // where the installer comes from. With another github_web host configured, the JSON has to name
  // that host too.
  if (installer->browser_download_url != installer_download_url(hosts, version, *expected))
    return fail(kReleaseRejected);
  if (!installer->digest || !installer->digest->starts_with("sha256:"))
    return fail(kReleaseRejected);

  Manifest manifest;
  manifest.version = version;
  manifest.target = std::string(target);
  manifest.file = *expected;
  manifest.size = installer->size;
  // Drops the seven characters of "sha256:", whose presence was checked above, and keeps the bare
  // digest.
  manifest.sha256 = installer->digest->substr(7);
  manifest.published_at = published;
  manifest.notes = body && body->is_string() ? clean_release_notes(body->get<std::string>()) : "";
  return validate_manifest(std::move(manifest), target);
}

Result<Manifest> fetch_latest_github_release(const Settings& settings) {
  ZX_TRY(net::Client client, update_client(settings));
  std::string url = "https://" + settings.hosts.github_api + "/repos/" + std::string(kOwner) + "/" +
                    std::string(kName) + "/releases/latest";
  auto response = client.send({.url = url,
                               .headers = {{"Accept", "application/vnd.github+json"}},
                               .total_timeout = kReleaseLookupTimeout});
  // No connection, a timeout and any status other than 200 give the same failure, while a body
  // that cannot be read passes on its own.
  if (!response || response->status() != 200) return fail(kReleaseRejected);
  ZX_TRY(std::string body, net::read_body_capped(*response));
  return check_github_update(body, kUpdateTarget, settings.hosts);
}

Result<net::Response> request_github_installer(const Settings& settings,
                                               const release::Asset& asset, std::stop_token stop) {
  ZX_TRY(net::Client client, update_client(settings));
  // Unlike the lookup, this sets no total time limit, as a download may take long; `stop` lets the
  // caller end it. The status is not examined here, so the caller has to do that.
  return client.send({.url = asset.browser_download_url, .stop = stop, .bulk = true});
}

}  // namespace zarnix::update::github
