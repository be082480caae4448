// Desktop actions the core starts but does not watch: opening an address with
// the default handler and showing a file in the file manager. Tests and the
// test host record them instead of performing them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "util/result.h"

namespace zarnix::platform {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Opens a URL (or a folder path given as a file URI) with its default handler.
  virtual Result<void> open_uri(const std::string& uri) = 0;
  // Shows a path in the file manager; with select, the item itself is selected
  // in its folder, otherwise the folder is opened.
  virtual Result<void> show_path(const std::filesystem::path& path, bool select) = 0;
};

// The real desktop: GIO's default handlers and the file manager over D-Bus.
std::shared_ptr<Desktop> system_desktop();

}  // namespace zarnix::platform
