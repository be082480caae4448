/*
 * Binds the GitHub and ModelScope lookups to closures that hold their own copy of the settings,
 * independent of the caller's reference.
 */
#include "update/github/github.h"
#include "update/mirror/mirror.h"
#include "update/update.h"

namespace zarnix::update {

CheckRoutes default_routes(const Settings& settings) {
  CheckRoutes routes;
  routes.github = [settings] { return github::fetch_latest_github_release(settings); };
  routes.mirror = [settings] { return mirror::fetch_update_mirror(settings); };
  return routes;
}

}  // namespace zarnix::update
