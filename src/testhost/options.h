// Command-line options of zarnix-testhost.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "util/result.h"

namespace zarnix::testhost {

struct ListenAddress {
  std::string host;  // a loopback address: 127.x.x.x or ::1
  int port = 0;      // 0: any free port
};

struct Options {
  ListenAddress listen{"127.0.0.1", 0};
  std::optional<std::filesystem::path> data_dir;   // absent: the app's own folder
  std::optional<std::filesystem::path> downloads;  // absent: the app's own folder
  Settings settings;
};

// "127.0.0.1:PORT", "localhost:PORT" or "[::1]:PORT"; anything that is not
// loopback is refused.
Result<ListenAddress> parse_listen(std::string_view text);

// The settings file: {"hosts": {...}, "ca_file": ..., "connect_to": {...}};
// every key may be left out to keep its default. Unknown keys are named in
// `ignored`.
Result<Settings> parse_settings(std::string_view json_text, std::vector<std::string>* ignored);

Result<Options> parse_options(const std::vector<std::string>& args,
                              std::vector<std::string>* warnings);

}  // namespace zarnix::testhost
