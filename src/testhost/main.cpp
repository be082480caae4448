// zarnix-testhost [--listen 127.0.0.1:PORT] [--data-dir DIR] [--downloads DIR] [--settings FILE]
//
// Serves the real core over loopback HTTP for browser and black-box tests.
// Once it listens it prints "zarnix-testhost listening on http://HOST:PORT/".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "app/app_state.h"
#include "app/commands.h"
#include "runtime/heap.h"
#include "testhost/host.h"
#include "testhost/options.h"

using namespace zarnix;

// The exit status is 2 when the options cannot be parsed, 1 when setup or binding fails and 0 once
// run() returns; an exit asked for through the handle carries its own code.
int main(int argc, char** argv) {
  runtime::set_heap_policy();  // the desktop shell's, so memory figures taken here hold for it
  std::vector<std::string> warnings;
  auto options = testhost::parse_options(std::vector<std::string>(argv + 1, argv + argc), &warnings);
  if (!options) {
    std::cerr << "zarnix-testhost: " << options.error().text << "\n";
    return 2;
  }
  for (const auto& w : warnings) std::cerr << "zarnix-testhost: " << w << "\n";

  AppPaths paths;
  // The default folders are looked up only when at least one was left out, so a run that names
  // both does not depend on resolve_app_paths succeeding.
  if (!options->data_dir || !options->downloads) {
    auto app_paths = resolve_app_paths();
    if (!app_paths) {
      std::cerr << "Failed to setup app: " << app_paths.error().text << "\n";
      return 1;
    }
    paths = *app_paths;
  }
  if (options->data_dir) paths.data_dir = *options->data_dir;
  if (options->downloads) paths.downloads_dir = *options->downloads;
  // Set after the overrides, so the database follows --data-dir.
  paths.database = paths.data_dir / "library.db";

  std::error_code ec;
  std::filesystem::create_directories(paths.data_dir, ec);
  if (ec) {
    std::cerr << "Failed to setup app: " << ec.message() << "\n";
    return 1;
  }

  auto events = std::make_shared<testhost::EventHub>();
  auto desktop = std::make_shared<testhost::RecordingDesktop>();
  // _Exit runs no destructors or atexit handlers and may leave stdio buffers unwritten, so the
  // open streams are flushed by hand first.
  auto handle = std::make_shared<testhost::HostHandle>(events, [](int code) {
    std::fflush(nullptr);
    std::_Exit(code);
  });
  auto state = build_app_state(paths.database, paths.downloads_dir, handle,
                               AppServices{options->settings, desktop});
  if (!state) {
    std::cerr << "Failed to setup app: " << state.error().text << "\n";
    return 1;
  }

  // The state, the command context and the server share one recorder, so what a command opens is
  // what the server can list.
  testhost::Server server({dispatch_command,
                           CommandContext{*state, handle, AppServices{options->settings, desktop}},
                           events, desktop});
  auto port = server.bind(options->listen.host, options->listen.port);
  if (!port) {
    std::cerr << "zarnix-testhost: " << port.error().text << "\n";
    return 1;
  }
  // An IPv6 host needs brackets in front of a port: ::1 with port 8080 prints as [::1]:8080. The
  // port shown is the one bind answered, because the option may be 0.
  const bool v6 = options->listen.host.find(':') != std::string::npos;
  std::cout << "zarnix-testhost listening on http://" << (v6 ? "[" : "") << options->listen.host
            << (v6 ? "]" : "") << ":" << *port << "/" << std::endl;
  server.run();
  return 0;
}
