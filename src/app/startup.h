// The one payload the front end loads at start.
#pragma once

#include <nlohmann/json.hpp>

#include "app/app_state.h"
#include "app/commands.h"
#include "util/result.h"

namespace zarnix {

// {catalog, charts, monthly, saved, history, machine}, all read under one hold
// of the store's lock; a database failure answers no snapshot at all. The
// catalogue travels as a copy of the store's compact text.
Result<Answer> build_startup_payload(AppState& app);

// {platform, arch, packages, directory}.
nlohmann::ordered_json machine_description(const std::filesystem::path& downloads_dir);

}  // namespace zarnix
