// Favourites: the table `saved`, one row per repository, newest first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "util/result.h"

namespace zarnix::store {

// REQUIRES: the store's lock is held.
Result<std::vector<std::string>> list_saved(Store& store);

// Turns the favourite on (only for a repository of the catalogue in force) or
// off (for any name), then answers the whole list.
// REQUIRES: the store's lock is held.
Result<std::vector<std::string>> set_saved(Store& store, std::string_view repo, bool saved);

}  // namespace zarnix::store
