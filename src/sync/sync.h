// Synchronising the catalogue from the publisher's repository, and saving a
// fetched copy as the catalogue in force.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "config/config.h"
#include "net/http.h"
#include "runtime/lock.h"
#include "store/store.h"
#include "util/result.h"

namespace zarnix::sync {

// The publisher's catalogue file on GitHub's raw-content host.
inline constexpr std::string_view kCatalogPath =
    "/Kiln-Orchard/palmcat/main/apps/web/data/catalog.json";
std::string catalog_address(const Hosts& hosts);

// Parses and merges the fetched text as the start reads row 1; refuses one
// older than the catalogue in force; stores the text unchanged in cache row
// 1; then puts the merged catalogue in force and answers a copy. Any failure
// leaves the store as it was. REQUIRES: the store's lock is held.
Result<catalog::Kept> save_catalog(store::Store& store, std::string_view text);

// Runs after the new catalogue is in force, the store still held.
using WhileStoreHeld = std::function<Result<void>()>;

// The body of `sync_catalog`: fetches without any lock, then saves under the
// store's lock and runs `while_held` before releasing it. A failure of
// `while_held` is answered, the new catalogue staying in force.
Result<catalog::Kept> sync_catalog(const net::Client& api, const Hosts& hosts,
                             Shared<store::Store>& store, const WhileStoreHeld& while_held);

}  // namespace zarnix::sync
