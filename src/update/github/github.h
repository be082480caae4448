// The GitHub side of the self-update: the program's latest release, its
// installer's address and the client both requests go through.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "net/http.h"
#include "release/asset.h"
#include "update/manifest.h"
#include "util/result.h"

namespace zarnix::update::github {

inline constexpr std::string_view kOwner = "Tolvar-QX-ent";
inline constexpr std::string_view kName = "Zarnix";
inline constexpr net::milliseconds kReleaseLookupTimeout{10'000};

// Failures of the GitHub lookup are never shown (the mirror is asked
// instead); this text only marks them.
inline constexpr const char* kReleaseRejected = "GitHub 发布信息不可用";

// Follows at most four redirects, and only from a request to GitHub's web
// host to an https address without user part or port on GitHub's
// object-storage or release-asset host.
net::RedirectPolicy update_redirect_policy(const Hosts& hosts);

// "Zarnix/0.2.5", connect 6 s, 20 s read stall, https only,
// update_redirect_policy. Built anew for each use.
net::ClientOptions update_client_options(const Settings& settings);
Result<net::Client> update_client(const Settings& settings);

// "https://" + web host + "/Tolvar-QX-ent/Zarnix/releases/download/v" + version + "/" + file.
std::string installer_download_url(const Hosts& hosts, std::string_view version,
                                   std::string_view file);

// The release text read and checked into a validated Manifest for `target`.
Result<Manifest> check_github_update(std::string_view release_json, std::string_view target,
                                     const Hosts& hosts);

// GET of the latest release (10 s in all), read with the capped body reader,
// then check_github_update for the update target.
Result<Manifest> fetch_latest_github_release(const Settings& settings);

// GET of the installer's GitHub address through a new update client, no
// total limit; the response whatever its status.
Result<net::Response> request_github_installer(const Settings& settings,
                                               const release::Asset& asset,
                                               std::stop_token stop = {});

}  // namespace zarnix::update::github
