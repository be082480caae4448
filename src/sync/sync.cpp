#include "sync/sync.h"

#include "net/api.h"

namespace zarnix::sync {

using catalog::Kept;

std::string catalog_address(const Hosts& hosts) {
  return "https://" + hosts.github_raw + std::string(kCatalogPath);
}

Result<Kept> save_catalog(store::Store& store, std::string_view text) {
  // The same reading as the start's: row 1 never holds a text the start
  // would not take.
  ZX_TRY(Kept merged, catalog::keep_fetched(store.sources, text));
  if (merged.generated_at < store.catalog.generated_at) return fail(catalog::kOlderRemote);
  ZX_TRY_VOID(store::write_catalog_row(store, text));
  Kept copy = merged;
  // The old catalogue is a few large buffers: freeing it costs next to
  // nothing, however many apps it holds.
  store.catalog = std::move(merged);
  return copy;
}

Result<Kept> sync_catalog(const net::Client& api, const Hosts& hosts,
                          Shared<store::Store>& store, const WhileStoreHeld& while_held) {
  ZX_TRY(std::string text, net::fetch_checked(api, catalog_address(hosts)));
  ZX_TRY(auto held, lock_state(store));
  ZX_TRY(Kept saved, save_catalog(*held, text));
  if (while_held) ZX_TRY_VOID(while_held());
  return saved;
}

}  // namespace zarnix::sync
