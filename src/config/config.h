// What the core is configured with: the package identity, fixed at build
// time, and every outside host it talks to, plus what tests need to reach
// local fakes under the real names. The product uses the compiled-in host
// defaults; tests and zarnix-testhost build their own.
#pragma once

#include <map>
#include <string>

namespace zarnix::config {

inline constexpr const char* kProductName = "Zarnix";
inline constexpr const char* kVersion = "0.2.5";
inline constexpr const char* kIdentifier = "app.zarnix.desktop";
inline constexpr const char* kPackageName = "zarnix";
inline constexpr const char* kUserAgent = "Zarnix/0.2.5";

inline constexpr const char* kWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Zarnix";
inline constexpr int kWindowWidth = 1220;
inline constexpr int kWindowHeight = 830;
inline constexpr int kWindowMinWidth = 740;
inline constexpr int kWindowMinHeight = 540;

}  // namespace zarnix::config

namespace zarnix {

struct Hosts {
  std::string github_web = "github.com";
  std::string github_api = "api.github.com";
  std::string github_raw = "raw.githubusercontent.com";
  std::string github_objects = "objects.githubusercontent.com";
  std::string github_release_assets = "release-assets.githubusercontent.com";
  std::string github_avatars = "avatars.githubusercontent.com";
  std::string github_user_images = "user-images.githubusercontent.com";
  std::string github_private_user_images = "private-user-images.githubusercontent.com";
  std::string catalog_site = "palmcat.app";
  std::string mirror_host = "gh-proxy.com";
  std::string modelscope_web = "www.modelscope.cn";
  std::string modelscope_lfs = "lfs.modelscope.cn";
  std::string translation = "translate.zarnix.app";
  std::string hellogithub_web = "hellogithub.com";
};

struct Settings {
  Hosts hosts;
  // Extra PEM file of trusted CAs, added to the system store. Empty: none.
  std::string ca_file;
  // "HOST:PORT" -> "ADDR:PORT", as curl's connect-to: names stay real, the
  // connection goes elsewhere.
  std::map<std::string, std::string> connect_to;
};

}  // namespace zarnix
