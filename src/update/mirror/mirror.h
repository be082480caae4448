// The update mirror: a git repository on ModelScope whose branch "updates"
// holds latest-installer.json and the installer as a Git LFS pointer. The
// branch is fetched into a throw-away bare repository; the installer object
// is fetched through the Git LFS batch API. Every address accepted lies on
// ModelScope's domain, over https, without credentials or port.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "net/http.h"
#include "update/manifest.h"
#include "util/result.h"

namespace zarnix::update::mirror {

inline constexpr std::string_view kRepositoryPath = "/studios/Tolvar5826/Zarnix.git";
inline constexpr const char* kRefspec = "refs/heads/updates:refs/remotes/origin/channel";
inline constexpr const char* kBranch = "refs/heads/updates";
inline constexpr const char* kLocalRef = "refs/remotes/origin/channel";
inline constexpr const char* kManifestEntry = "latest-installer.json";
inline constexpr std::size_t kMaxManifestBytes = 16'384;
inline constexpr std::uint64_t kMaxFetchBytes = 1'048'576;  // 1 MiB
inline constexpr std::uint64_t kMaxFetchObjects = 4096;     // this many is too many
inline constexpr net::milliseconds kBatchTimeout{20'000};
inline constexpr const char* kLfsMediaType = "application/vnd.git-lfs+json";

inline constexpr const char* kTempDirFailed = "无法建立临时目录";
inline constexpr const char* kTempDirPrefix = "zarnix-update-";
inline constexpr const char* kInitFailed = "无法初始化更新检查";
inline constexpr const char* kRepositoryUnreadable = "无法读取魔搭更新仓库，请检查网络后重试";
inline constexpr const char* kInstallerUnreadable = "无法读取魔搭安装包，请重新检查更新";

// "https://" + ModelScope's web host + kRepositoryPath: the git remote and
// the base of the batch address.
std::string mirror_repository_url(const Hosts& hosts);

// Fetches the branch into a private temporary repository (removed on every
// path), reads latest-installer.json and checks the installer's pointer.
// Synchronous; runs on the blocking pool. libgit2 before 1.7 cannot fetch
// shallow, so there the branch's whole history is fetched.
Result<Manifest> fetch_update_mirror(const Settings& settings);

// Removes the temporary repositories of fetches whose process ended before
// they did (killed, say); those of fetches still running stay.
void remove_abandoned_fetch_dirs();

// Continue while at most 1 MiB was received and fewer than 4096 objects are announced.
bool fetch_progress_guard(std::uint64_t received_bytes, std::uint64_t total_objects);

// Version 1 of the Git LFS pointer format: version, oid and size lines, each
// ended by "\n".
std::string lfs_pointer_text(std::string_view sha256, std::uint64_t size);

// The batch request's body: compact, keys in byte order.
std::string lfs_batch_body(std::string_view oid, std::uint64_t size);

struct LfsAction {
  net::Url href;
  std::optional<std::string> authorization;  // a secret: never logged or stored
};

// The download action of the one requested object, or kInstallerUnreadable.
Result<LfsAction> parse_lfs_batch_response(const nlohmann::json& answer, std::string_view oid,
                                           std::uint64_t size, const Hosts& hosts);

// The value of the first key, in byte order, that equals "authorization"
// without regard to ASCII letter case; nullptr when none.
const nlohmann::json* find_authorization_header(const nlohmann::json& headers);

// https, no user part (not even an empty one), no explicit port, and the host is ModelScope's
// domain (the web host without a leading "www.") or one of its sub-domains.
bool is_trusted_mirror_url(const net::Url& url, const Hosts& hosts);

// At most four redirects, each to a trusted mirror address; otherwise
// kInstallerUnreadable.
net::RedirectPolicy installer_redirect_policy(const Hosts& hosts);

// The mirror installer client: "Zarnix/0.2.5", connect 10 s, 30 s read stall,
// no total limit, https only, installer_redirect_policy. Built per attempt.
net::ClientOptions installer_client_options(const Settings& settings);
Result<net::Client> installer_client(const Settings& settings);

// The batch request (20 s in all) and then the object request through the
// same client; the object's response whatever its status.
Result<net::Response> request_lfs_download(const net::Client& client, const Hosts& hosts,
                                           std::string_view oid, std::uint64_t size,
                                           std::string_view media_type,
                                           std::stop_token stop = {});

}  // namespace zarnix::update::mirror
