// The release command: which files of a catalogue app's latest GitHub release
// fit this machine, whether the catalogue publisher holds the app back, and
// the cache of those answers that downloads and installs act on.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "net/http.h"
#include "release/asset.h"
#include "runtime/lock.h"
#include "store/store.h"
#include "util/result.h"

namespace zarnix::release {

inline constexpr const char* kUnreadableRelease = "无法读取 GitHub 发布信息";
inline constexpr const char* kNoTag = "未找到版本号";
inline constexpr const char* kBadAssets = "发布文件格式无效";
inline constexpr const char* kCatalogChanged = "应用目录已更新，请重新打开详情";
inline constexpr const char* kReopenDetails = "请重新打开软件详情，确认最新版本后再试";

inline constexpr std::size_t kNotesLimit = 12000;  // code points

struct ReleaseInfo {
  std::string tag;
  std::string notes;
  std::string published;
  std::vector<Asset> assets;  // best first, with their GitHub addresses
  bool held = false;
  bool fallback = false;
  std::string status;
  bool operator==(const ReleaseInfo&) const = default;
};

// {tag, notes, published, assets (as AssetView), held, fallback, status}.
nlohmann::ordered_json to_json(const ReleaseInfo& info, const Hosts& hosts);

// The catalogue entry's own Windows file, offered when GitHub has nothing usable.
struct CatalogDownload {
  std::string version;
  Asset asset;
};

// True when the overlay contributed the entry: its `manifest` holds a string,
// and only those entries keep one.
bool is_overlay_entry(const nlohmann::json& entry);

std::optional<CatalogDownload> pick_catalog_download(const nlohmann::json& entry,
                                                     std::string_view target,
                                                     std::string_view web_host);

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct ReleaseCache {
  struct Entry {
    std::chrono::steady_clock::time_point stored;
    ReleaseInfo info;
  };
  std::map<std::string, Entry, std::less<>> entries;  // by the repository text as received
  MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };
};

// Whole seconds since the entry was stored, on the cache's clock.
std::int64_t age_seconds(const ReleaseCache& cache, const ReleaseCache::Entry& entry);

// A copy of the answer stored for exactly `repo` when it is at most 899 s old
// and not held; otherwise kReopenDetails. Takes the cache's lock alone.
Result<ReleaseInfo> lookup_release_cache(Shared<ReleaseCache>& cache, std::string_view repo);

// "unlisted" for an overlay entry the site does not know, else "held".
std::string missing_app_status(bool overlay_entry);

// GitHub's latest release of the repository, as text, with the shared fetch
// routine's texts on failure.
Result<std::string> fetch_release_json(const net::Client& api, const Hosts& hosts,
                                       std::string_view repo, net::milliseconds timeout);

// The publisher site's security state of the app; "unknown" whenever the
// answer is not usable. Never fails.
std::string fetch_security_state(const net::Client& api, const Hosts& hosts, std::string_view repo,
                                 bool overlay_entry, net::milliseconds timeout);

// Reads GitHub's answer and chooses and orders its files for the target.
Result<ReleaseInfo> read_latest_release(std::string_view repo, const Result<std::string>& fetched,
                                        const std::optional<Asset>& catalog_asset,
                                        std::string status, std::string_view target,
                                        std::string_view web_host);

struct ReleaseRequests {
  const net::Client& api;
  const Hosts& hosts;
  net::milliseconds github_timeout{25'000};
  net::milliseconds site_timeout{7'000};
};

// The body of `release`. Answers within 299 s come from the cache; otherwise
// both requests run together, and an answer is cached only when the catalogue
// still has the app as it had when the requests began.
Result<ReleaseInfo> release(Shared<store::Store>& store, Shared<ReleaseCache>& cache,
                            const ReleaseRequests& requests, std::string_view repo);

}  // namespace zarnix::release
