/*
 * Opens a repository's GitHub page after a catalogue check, whose failure ends the call before the
 * desktop is touched.
 */
#include "app/links.h"

#include "links/links.h"

namespace zarnix {

Result<void> github(AppState& app, std::string_view repo, bool releases) {
  if (repo != links::kPublisherRepo) {
    ZX_TRY(auto store, lock_state(app.store));
    ZX_TRY_VOID(store::require_catalog_repo(*store, repo));
  }
  const std::string& web_host = app.settings.hosts.github_web;
  return links::open_external(*app.desktop, web_host, links::repo_page(web_host, repo, releases));
}

}  // namespace zarnix
