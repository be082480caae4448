#include "store/favorites.h"

namespace zarnix::store {

Result<std::vector<std::string>> list_saved(Store& store) {
  std::vector<std::string> repos;
  ZX_TRY_VOID(store.connection.query("SELECT repo FROM saved ORDER BY added DESC, rowid DESC", {},
                                     [&](const Row& row) -> Result<void> {
                                       ZX_TRY(auto repo, row.text(0));
                                       repos.push_back(std::move(repo));
                                       return {};
                                     }));
  return repos;
}

Result<std::vector<std::string>> set_saved(Store& store, std::string_view repo, bool saved) {
  if (saved) {
    ZX_TRY_VOID(require_catalog_repo(store, repo));
    ZX_TRY_VOID(store.connection.execute("INSERT OR IGNORE INTO saved(repo) VALUES(?1)", {repo}));
  } else {
    // Not checked against the catalogue: an app that left it can still be removed.
    ZX_TRY_VOID(store.connection.execute("DELETE FROM saved WHERE repo=?1", {repo}));
  }
  return list_saved(store);
}

}  // namespace zarnix::store
