#include "catalog/sync.h"

#include "net/api.h"

namespace zarnix::catalog {

std::string catalog_address(const Hosts& hosts) {
  return "https://" + hosts.github_raw + std::string(kCatalogPath);
}

Result<Catalog> save_catalog(store::Store& store, std::string_view text) {
  ZX_TRY(Catalog parsed, parse_catalog(text, store.sources.web_host));
  ZX_TRY(Catalog merged, merge_catalog_manifest(std::move(parsed), store.sources));
  if (merged.generated_at < store.catalog.generated_at) return fail(kOlderRemote);
  // Kept before row 1 is written: the row must never hold a text whose
  // keeping could fail at every later start.
  Kept kept = keep(merged);
  ZX_TRY_VOID(store::write_catalog_row(store, text));
  store.catalog = std::move(kept);
  return merged;
}

Result<Catalog> sync_catalog(const net::Client& api, const Hosts& hosts,
                             Shared<store::Store>& store, const WhileStoreHeld& while_held) {
  ZX_TRY(std::string text, net::fetch_checked(api, catalog_address(hosts)));
  ZX_TRY(auto held, lock_state(store));
  ZX_TRY(Catalog saved, save_catalog(*held, text));
  if (while_held) ZX_TRY_VOID(while_held());
  return saved;
}

}  // namespace zarnix::catalog
