#include "app/command_table.h"
#include "sync/sync.h"

namespace zarnix {
namespace {

// Cached release answers may refer to the previous catalogue, so a new one
// empties them while the store is still held (store first, then the release
// cache).
Result<void> empty_release_cache(AppState& app) {
  ZX_TRY(auto cache, lock_state(app.release_cache));
  cache->entries.clear();
  return {};
}

Result<OrderedJson> sync_catalog(const OrderedJson& /*args*/, const CommandContext& context) {
  AppState& app = *context.state;
  ZX_TRY(catalog::Kept saved,
         sync::sync_catalog(app.api, app.settings.hosts, app.store,
                               [&app] { return empty_release_cache(app); }));
  return Answer::written(catalog::to_json_text(saved));
}

}  // namespace

void add_catalog_commands(CommandTable& table) {
  table.push_back({"sync_catalog", Mode::Async, true, sync_catalog});
}

}  // namespace zarnix
