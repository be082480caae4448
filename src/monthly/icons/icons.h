// Icons of the monthly projects: the logo a project's README links, else its
// owner's GitHub avatar, checked, scaled to fit 96 by 96 and kept as WebP in
// the table monthly_icons. Network and image troubles only mean "no icon".
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"
#include "net/http.h"
#include "runtime/lock.h"
#include "store/store.h"
#include "util/result.h"

namespace zarnix::monthly {

inline constexpr const char* kIconRequestInvalid = "月刊图标请求无效";
inline constexpr const char* kIconRepoUnknown = "月刊未收录该仓库";

inline constexpr std::size_t kMaxIconRepos = 8;
inline constexpr std::size_t kIconBox = 96;

using Bytes = std::vector<std::byte>;

struct IconLimits {
  std::size_t readme_bytes = 8'192;      // read this much, cut the rest
  std::size_t logo_bytes = 2'097'152;    // larger logos are refused
  std::size_t avatar_bytes = 131'072;    // larger avatars are refused
  std::chrono::milliseconds download_timeout{6'000};  // each request, body included
};

// Decoder limits of make_icon_webp.
struct ImageLimits {
  std::uint32_t max_side = 2'048;
  std::size_t max_memory = 33'554'432;  // 32 MiB
};

// PNG, JPEG or WebP (told by the data's signature), decoded under the limits,
// refused when the shorter side is below 32 or the sides differ by more than
// 3:2, scaled to fit 96 by 96 with a triangle filter, refused when blank, and
// encoded as lossless WebP.
std::optional<Bytes> make_icon_webp(std::span<const std::byte> image, const ImageLimits& limits = {});

// The first image path the README links that looks like the project's icon.
std::optional<std::string> find_readme_icon(std::string_view repo, std::string_view text,
                                            const Hosts& hosts);

// The avatar redirect's target reduced to "https://AVATARS/u/ID?s=96&v=4".
std::optional<std::string> normalize_avatar_url(std::string_view target,
                                                std::string_view avatar_host);

enum class Overflow { Refuse, Cut };

// The body of a 200-299 answer that came without a redirect, at most `limit`
// bytes: longer bodies are refused or cut at the limit.
std::optional<Bytes> download_icon_image(const net::Client& client, const std::string& url,
                                         std::size_t limit, Overflow overflow,
                                         std::chrono::milliseconds timeout,
                                         std::stop_token stop = {});

// "Zarnix/0.2.5", https only, redirects not followed. Its 6 s limit is set
// on each request.
net::ClientOptions avatar_client_options(const Settings& settings);

// The avatar probe's client, built on first use and kept for the process
// (a failure to build is kept too).
class AvatarClient {
 public:
  const Result<net::Client>& get(const Settings& settings);

 private:
  std::once_flag once_;
  std::optional<Result<net::Client>> client_;
};

// What one icon task needs.
struct IconFetch {
  net::Client client;                 // a copy of the shared api client
  std::optional<net::Client> avatar;  // none when the avatar client failed to build
  Hosts hosts;
  IconLimits limits;
};

// The icon of one repository from its README logo, else its owner's avatar.
std::optional<std::pair<std::string, Bytes>> fetch_icon_task(const std::string& repo,
                                                             const IconFetch& fetch,
                                                             std::stop_token stop = {});

// The stored icon of the repository (any letter case), or none.
Result<std::optional<Bytes>> read_cached_icon(store::Database& connection, std::string_view repo);

// The body of `monthly_icons`: repository (as given) to Base64 WebP.
Result<std::map<std::string, std::string>> monthly_icons(Shared<store::Store>& store,
                                                         const std::vector<std::string>& repos,
                                                         const IconFetch& fetch);

}  // namespace zarnix::monthly
