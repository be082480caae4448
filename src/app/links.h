// Command bodies that open GitHub pages for a repository.
#pragma once

#include <string_view>

#include "app/app_state.h"
#include "util/result.h"

namespace zarnix {

// The repository's page (or its releases page) in the default browser. Every
// name but the catalogue publisher's must be in the catalogue; the store's
// lock is released before the browser is asked.
Result<void> github(AppState& app, std::string_view repo, bool releases);

}  // namespace zarnix
