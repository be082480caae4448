// Where the desktop keeps per-user data and downloads.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace zarnix::platform {

// The per-user local application-data folder ($XDG_DATA_HOME, else ~/.local/share).
Result<std::filesystem::path> local_data_dir();
// The user's Downloads folder (the XDG download directory, else ~/Downloads).
Result<std::filesystem::path> downloads_dir();

}  // namespace zarnix::platform
