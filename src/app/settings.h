// Every outside host the core talks to, plus what tests need to reach local
// fakes under the real names. The product uses the compiled-in defaults; tests
// and zarnix-testhost build their own.
#pragma once

#include <map>
#include <string>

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
