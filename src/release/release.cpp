/*
 * Works out which files of an app's latest release suit this machine from the catalogue entry,
 * GitHub's release JSON and the publisher site's state. `release` copies what it needs from the
 * store, tries the cache, runs both requests with no lock held, and checks the catalogue again
 * before caching. The state "held" overrides GitHub's answer, and the catalogue's own download
 * steps in when GitHub fails or yields no accepted file. `lookup_release_cache` reads the same
 * entries without a request, under a longer age limit.
 */
#include "release/release.h"

#include "net/api.h"
#include "release/scoring.h"
#include "runtime/completion.h"
#include "util/json.h"
#include "util/utf8.h"

namespace zarnix::release {
namespace {

using std::chrono::steady_clock;

constexpr std::int64_t kReuseSeconds = 299;   // `release` answers from the cache
constexpr std::int64_t kAcceptSeconds = 899;  // downloads and installs act on the entry

std::optional<SortedJson> find_entry(const store::Store& store, std::string_view repo) {
  return store.catalog.apps.find(repo);
}

// Carries no tag and no files, so a held app offers nothing to download whatever GitHub said.
ReleaseInfo held_answer() {
  ReleaseInfo info;
  info.held = true;
  info.status = "held";
  return info;
}

}  // namespace

nlohmann::ordered_json to_json(const ReleaseInfo& info, const Hosts& hosts) {
  nlohmann::ordered_json assets = nlohmann::ordered_json::array();
  for (const auto& asset : info.assets) assets.push_back(serialize_asset_view(asset, hosts));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["tag"] = info.tag;
  out["notes"] = info.notes;
  out["published"] = info.published;
  out["assets"] = std::move(assets);
  out["held"] = info.held;
  out["fallback"] = info.fallback;
  out["status"] = info.status;
  return out;
}

bool is_overlay_entry(const SortedJson& entry) {
  const SortedJson* path = json::member(entry, "manifest");
  return path && path->is_string();
}

std::optional<CatalogDownload> pick_catalog_download(const SortedJson& entry, std::string_view target,
                                                     std::string_view web_host) {
  // Entries that did not come from the overlay, and the "x86" target, get no catalogue download,
  // so `release` has no fallback for them.
  if (!is_overlay_entry(entry) || target == "x86") return std::nullopt;
  const SortedJson* downloads = json::member(entry, "downloads");
  const SortedJson* windows = downloads ? json::member(*downloads, "windows") : nullptr;
  if (!windows) return std::nullopt;
  const SortedJson* digest = json::member(*windows, "digest");
  // A valid digest is required here, while a file listed by GitHub can be read without one.
  if (!digest || !digest->is_string() || !parse_digest_text(digest->get_ref<const std::string&>()))
    return std::nullopt;
  const SortedJson* name = json::member(*windows, "name");
  const SortedJson* size = json::member(*windows, "size");
  const SortedJson* url = json::member(*windows, "url");
  if (!name || !name->is_string() || !size || !url || !url->is_string()) return std::nullopt;
  auto bytes = json::as_u64(*size);
  if (!bytes) return std::nullopt;
  // Positional, in the order `Asset` declares its fields: name, size, digest, address.
  Asset asset{name->get<std::string>(), *bytes, digest->get<std::string>(), url->get<std::string>()};
  const SortedJson* full_name = json::member(entry, "fullName");
  if (!full_name || !full_name->is_string()) return std::nullopt;
  // Only whether the scorer accepts the file counts here; with a single candidate the score itself
  // is dropped.
  if (!score_release_asset(asset, full_name->get_ref<const std::string&>(), target, Confirmed::Yes,
                           web_host))
    return std::nullopt;
  const SortedJson* version = json::member(entry, "version");
  if (!version || !version->is_string()) return std::nullopt;
  return CatalogDownload{version->get<std::string>(), std::move(asset)};
}

std::int64_t age_seconds(const ReleaseCache& cache, const ReleaseCache::Entry& entry) {
  // The cast drops fractions: an entry 299.9 s old counts as 299 and is still reused, and one
  // 899.9 s old can still be acted on.
  return std::chrono::duration_cast<std::chrono::seconds>(cache.clock() - entry.stored).count();
}

Result<ReleaseInfo> lookup_release_cache(Shared<ReleaseCache>& cache, std::string_view repo) {
  ZX_TRY(auto held, lock_state(cache));
  auto it = held->entries.find(repo);
  if (it == held->entries.end() || age_seconds(*held, it->second) > kAcceptSeconds ||
      it->second.info.held)
    return fail(kReopenDetails);
  return it->second.info;
}

std::string missing_app_status(bool overlay_entry) { return overlay_entry ? "unlisted" : "held"; }

Result<std::string> fetch_release_json(const net::Client& api, const Hosts& hosts,
                                       std::string_view repo, net::milliseconds timeout) {
  std::string url = "https://" + hosts.github_api + "/repos/" + std::string(repo) + "/releases/latest";
  return net::fetch_checked(api, url, timeout);
}

std::string fetch_security_state(const net::Client& api, const Hosts& hosts, std::string_view repo,
                                 bool overlay_entry, net::milliseconds timeout) {
  net::Request request;
  request.url = "https://" + hosts.catalog_site + "/api/v1/apps/" + std::string(repo);
  request.total_timeout = timeout;
  auto response = api.send(std::move(request));
  if (!response) return "unknown";
  // Must come before the 2xx test, which would turn this answer into "unknown". A 404 says the
  // site does not list the app, and that means "held" unless the overlay added it.
  if (response->status() == 404) return missing_app_status(overlay_entry);
  if (response->status() < 200 || response->status() > 299) return "unknown";
  auto body = net::read_body_capped(*response);
  if (!body) return "unknown";
  SortedJson doc = json::parse_lenient(*body);
  if (doc.is_discarded()) return "unknown";
  const SortedJson* security = json::member(doc, "security");
  const SortedJson* state = security ? json::member(*security, "state") : nullptr;
  if (!state || !state->is_string()) return "unknown";
  // Passed on as the site wrote it; `release` gives a special meaning to "held" alone.
  return state->get<std::string>();
}

Result<ReleaseInfo> read_latest_release(std::string_view repo, const Result<std::string>& fetched,
                                        const std::optional<Asset>& catalog_asset,
                                        std::string status, std::string_view target,
                                        std::string_view web_host) {
  // Passes the fetch error on unchanged, so that `release` can try the fallback first and report
  // this only without one.
  if (!fetched) return std::unexpected(fetched.error());
  auto doc = parse_json_marking_duplicates(*fetched);
  if (!doc) return fail(kUnreadableRelease);
  const SortedJson* tag = json::member(*doc, "tag_name");
  if (!tag || !tag->is_string()) return fail(kNoTag);
  const SortedJson* listed = json::member(*doc, "assets");
  // A missing list and a malformed one end in the same error, as does one file object with a
  // repeated key. An empty list is valid and leaves the answer without files.
  auto assets = listed ? read_asset_list(*listed) : std::nullopt;
  if (!assets) return fail(kBadAssets);

  std::vector<ScoredAsset> accepted;
  for (const auto& asset : *assets) {
    if (auto scored = score_github_asset(asset, repo, target, catalog_asset, web_host))
      accepted.push_back(std::move(*scored));
  }
  sort_scored_assets(accepted);

  ReleaseInfo info;
  info.tag = tag->get<std::string>();
  // Notes and date are optional: a missing or null value leaves the field empty, unlike the tag,
  // which is required.
  if (const SortedJson* body = json::member(*doc, "body"); body && body->is_string())
    info.notes = std::string(unicode::utf8_prefix(body->get_ref<const std::string&>(), kNotesLimit));
  if (const SortedJson* published = json::member(*doc, "published_at"); published && published->is_string())
    info.published = published->get<std::string>();
  // Follows the sorted order, so the best file stays first once the scores are gone.
  for (auto& scored : accepted) info.assets.push_back(std::move(scored.asset));
  info.status = std::move(status);
  return info;
}

Result<ReleaseInfo> release(Shared<store::Store>& store, Shared<ReleaseCache>& cache,
                            const ReleaseRequests& requests, std::string_view repo) {
  const std::string_view web_host = requests.hosts.github_web;
  bool overlay_entry = false;
  TargetArch target;
  std::optional<CatalogDownload> download;
  {
    ZX_TRY(auto held, lock_state(store));
    const auto entry = find_entry(*held, repo);
    // Checked before the cache, so an app that has left the catalogue is refused even while a
    // recent answer for it is stored.
    if (!entry) return fail(store::kNotInCatalog);
    overlay_entry = is_overlay_entry(*entry);
    target = machine_arch();
    download = pick_catalog_download(*entry, target, web_host);
  }
  {
    ZX_TRY(auto held, lock_state(cache));
    auto it = held->entries.find(repo);
    // A held answer is reused here like any other, sparing the requests; only
    // `lookup_release_cache` refuses it.
    if (it != held->entries.end() && age_seconds(*held, it->second) <= kReuseSeconds)
      return it->second.info;
  }

  // Both requests run together; the answer waits for both, so the status is
  // always known. Each is bounded by its own time limit.
  auto security = runtime::run_task([&requests, repo = std::string(repo), overlay_entry] {
    return fetch_security_state(requests.api, requests.hosts, repo, overlay_entry, requests.site_timeout);
  });
  Result<std::string> fetched = fetch_release_json(requests.api, requests.hosts, repo, requests.github_timeout);
  // A task that gives no value counts as "unknown", which does not hold the app back.
  std::string status = security.wait().value_or("unknown");

  Result<ReleaseInfo> answer;
  // Tested before GitHub's result is looked at, so a held app is reported as held even when GitHub
  // could not be reached.
  if (status == "held") {
    answer = held_answer();
  } else {
    std::optional<Asset> catalog_asset;
    if (download) catalog_asset = download->asset;
    answer = read_latest_release(repo, fetched, catalog_asset, status, target, web_host);
    // Covers both an error and a readable release with no accepted file. If GitHub's newest tag
    // has nothing for this machine, the answer shows the catalogue's version with its one file,
    // and notes and date stay empty.
    if ((!answer || answer->assets.empty()) && download) {
      ReleaseInfo fallback;
      fallback.tag = download->version;
      fallback.assets.push_back(download->asset);
      fallback.fallback = true;
      fallback.status = status;
      answer = std::move(fallback);
    }
  }
  // Failures are not cached, so the next call asks again.
  if (!answer) return answer;

  // The catalogue may have changed while the requests ran: cache only what it
  // still confirms.
  ZX_TRY(auto held_store, lock_state(store));
  const auto entry = find_entry(*held_store, repo);
  // The overlay flag is compared as well because it decided how a 404 from the site was read:
  // "unlisted" or "held".
  if (!entry || is_overlay_entry(*entry) != overlay_entry) return fail(kCatalogChanged);
  // Taken while the store's lock is held. Code that needs both must lock them in this order, or
  // two threads could wait for each other.
  ZX_TRY(auto held_cache, lock_state(cache));
  // Stamped after the requests have finished, so their duration does not count towards the age. An
  // earlier entry for the same repository text is replaced.
  held_cache->entries.insert_or_assign(std::string(repo), ReleaseCache::Entry{held_cache->clock(), *answer});
  return answer;
}

}  // namespace zarnix::release
