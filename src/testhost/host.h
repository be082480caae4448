// zarnix-testhost: the core's commands, events and desktop actions served
// over loopback HTTP, so browser and black-box tests drive the real core.
//
//   POST /ipc/<command>   JSON arguments -> 200 + JSON value, or 400 + failure text as a JSON string
//   GET  /events          Server-Sent Events, one per emitted event (event: NAME, data: JSON)
//   GET  /opened          JSON list of what would have been opened, in order
//   GET  /__zarnix_bridge.js   window.__ZARNIX__ over the routes above
//   GET  anything else    the embedded front end
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "call/app_handle.h"
#include "call/call.h"
#include "platform/desktop.h"
#include "util/result.h"

namespace zarnix::testhost {

// Fans emitted events out to every connected /events stream.
class EventHub {
 public:
  struct Subscriber;
  EventHub();
  ~EventHub();
  void publish(std::string_view event, const nlohmann::ordered_json& payload);
  std::shared_ptr<Subscriber> subscribe();
  void unsubscribe(const std::shared_ptr<Subscriber>& subscriber);
  // The stream frames queued for a subscriber; waits up to `wait` for one.
  // Empty after the wait; nothing at all once the hub is closed.
  std::optional<std::vector<std::string>> next(Subscriber& subscriber,
                                                std::chrono::milliseconds wait);
  // Ends every stream (server shut-down).
  void close();
  std::size_t subscribers() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Records desktop actions instead of performing them.
class RecordingDesktop : public platform::Desktop {
 public:
  Result<void> open_uri(const std::string& uri) override;
  Result<void> show_path(const std::filesystem::path& path, bool select) override;
  // [{"url": …} | {"path": …, "select": …}, …] in call order.
  nlohmann::ordered_json opened() const;

 private:
  mutable std::mutex mutex_;
  nlohmann::ordered_json opened_ = nlohmann::ordered_json::array();
};

// The shell's handle as the test host provides it: events go to the hub,
// there is no window, and exit ends the process (or what the caller chose).
class HostHandle : public AppHandle {
 public:
  HostHandle(std::shared_ptr<EventHub> events, std::function<void(int)> on_exit);
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  std::shared_ptr<AppWindow> window(std::string_view label) override;
  void exit(int code) override;

 private:
  std::shared_ptr<EventHub> events_;
  std::function<void(int)> on_exit_;
};

using Dispatch = std::function<bool(CommandCall&, const CommandContext&)>;

struct ServerParts {
  Dispatch dispatch;  // dispatch_command in the program
  CommandContext context;
  std::shared_ptr<EventHub> events;
  std::shared_ptr<RecordingDesktop> desktop;
};

class Server {
 public:
  explicit Server(ServerParts parts);
  ~Server();
  // Binds to a loopback address; port 0 picks a free one. Answers the port.
  Result<int> bind(const std::string& host, int port);
  // Serves until stop(); call after bind.
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The page as served: the shim's script tag goes before the app's own scripts.
std::string insert_bridge(std::string html);

}  // namespace zarnix::testhost
