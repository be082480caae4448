#include "testhost/host.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <thread>

#include "assets/assets.h"
#include "runtime/heap.h"

namespace zarnix::testhost {
namespace {

// Idle streams get a comment now and then, so a vanished client is noticed.
constexpr std::chrono::seconds kHeartbeat{15};

std::string dump(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

constexpr const char* kBridgeScript = R"js((() => {
  "use strict";
  let source = null;
  let ready = null;

  function events() {
    if (!source) {
      source = new EventSource("/events");
      const stream = source;
      ready = new Promise((resolve, reject) => {
        const onOpen = () => {
          stream.removeEventListener("error", onError);
          resolve();
        };
        // Only a stream that never opened fails the subscription; later
        // drops reconnect on their own.
        const onError = () => {
          stream.removeEventListener("open", onOpen);
          stream.close();
          if (source === stream) source = null;
          reject("event stream unavailable");
        };
        stream.addEventListener("open", onOpen, { once: true });
        stream.addEventListener("error", onError, { once: true });
      });
    }
    return ready;
  }

  async function invoke(command, args = {}) {
    let response;
    try {
      response = await fetch("/ipc/" + encodeURIComponent(command), {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args ?? {}),
      });
    } catch (error) {
      throw String(error);
    }
    const text = await response.text();
    let value;
    try {
      value = JSON.parse(text);
    } catch {
      value = text;
    }
    if (!response.ok) throw typeof value === "string" ? value : text;
    return value;
  }

  async function listen(event, callback) {
    const name = String(event);
    const handler = (message) => {
      let payload;
      try {
        payload = JSON.parse(message.data);
      } catch {
        return;
      }
      callback(payload);
    };
    const opened = events();
    const stream = source;
    stream.addEventListener(name, handler);
    await opened;
    return () => stream.removeEventListener(name, handler);
  }

  Object.defineProperty(window, "__ZARNIX__", {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
  });
})();
)js";

bool is_text(std::string_view mime) {
  return mime.starts_with("text/") || mime.ends_with("json") || mime.ends_with("+xml") ||
         mime == "application/xml";
}

}  // namespace

// ---- events ----

struct EventHub::Subscriber {
  std::deque<std::string> frames;
};

struct EventHub::Impl {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::list<std::shared_ptr<Subscriber>> subscribers;
  bool closed = false;
};

EventHub::EventHub() : impl_(std::make_unique<Impl>()) {}
EventHub::~EventHub() = default;

void EventHub::publish(std::string_view event, const OrderedJson& payload) {
  std::string frame = "event: " + std::string(event) + "\ndata: " + dump(payload) + "\n\n";
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& s : impl_->subscribers) s->frames.push_back(frame);
  }
  impl_->changed.notify_all();
}

std::shared_ptr<EventHub::Subscriber> EventHub::subscribe() {
  auto subscriber = std::make_shared<Subscriber>();
  // The first frame tells the client the stream is live.
  subscriber->frames.push_back(": connected\n\n");
  std::lock_guard lock(impl_->mutex);
  impl_->subscribers.push_back(subscriber);
  return subscriber;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
  std::lock_guard lock(impl_->mutex);
  impl_->subscribers.remove(subscriber);
}

std::optional<std::vector<std::string>> EventHub::next(Subscriber& subscriber,
                                                        std::chrono::milliseconds wait) {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait_for(lock, wait,
                          [&] { return impl_->closed || !subscriber.frames.empty(); });
  if (impl_->closed) return std::nullopt;
  std::vector<std::string> frames(std::make_move_iterator(subscriber.frames.begin()),
                                  std::make_move_iterator(subscriber.frames.end()));
  subscriber.frames.clear();
  return frames;
}

void EventHub::close() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->closed = true;
  }
  impl_->changed.notify_all();
}

std::size_t EventHub::subscribers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->subscribers.size();
}

// ---- desktop ----

Result<void> RecordingDesktop::open_uri(const std::string& uri) {
  std::lock_guard lock(mutex_);
  opened_.push_back({{"url", uri}});
  return {};
}

Result<void> RecordingDesktop::show_path(const std::filesystem::path& path, bool select) {
  std::lock_guard lock(mutex_);
  opened_.push_back({{"path", path.string()}, {"select", select}});
  return {};
}

OrderedJson RecordingDesktop::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

// ---- handle ----

HostHandle::HostHandle(std::shared_ptr<EventHub> events, std::function<void(int)> on_exit)
    : events_(std::move(events)), on_exit_(std::move(on_exit)) {}

void HostHandle::emit(std::string_view event, const OrderedJson& payload) {
  events_->publish(event, payload);
}

std::shared_ptr<AppWindow> HostHandle::window(std::string_view) { return nullptr; }

void HostHandle::exit(int code) { on_exit_(code); }

// ---- page ----

std::string insert_bridge(std::string html) {
  static constexpr std::string_view tag = "<script src=\"/__zarnix_bridge.js\"></script>";
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t at = lower.find("<script");
  if (at == std::string::npos) at = lower.find("</head>");
  if (at == std::string::npos) at = 0;
  html.insert(at, tag);
  return html;
}

// ---- server ----

struct Server::Impl {
  ServerParts parts;
  httplib::Server http;
  // Synchronous commands run one after another, as on the shell's main thread.
  std::mutex main_thread;
  std::mutex phase;
  bool stop_requested = false;
  bool serving = false;
  std::atomic<bool> finished{false};

  void answer(httplib::Response& res, int status, const OrderedJson& value) {
    answer_text(res, status, dump(value));
  }

  void answer_text(httplib::Response& res, int status, std::string text) {
    res.status = status;
    res.set_content(std::move(text), "application/json; charset=utf-8");
  }

  void ipc(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    OrderedJson args = OrderedJson::object();
    if (!req.body.empty()) {
      args = OrderedJson::parse(req.body, nullptr, false);
      if (args.is_discarded()) return answer(res, 400, "invalid JSON arguments for command " + name);
    }

    auto promise = std::make_shared<std::promise<Result<Answer>>>();
    auto future = promise->get_future();
    auto answered = std::make_shared<std::once_flag>();
    CommandCall call{name, std::move(args), [promise, answered](Result<Answer> result) {
                       std::call_once(*answered,
                                      [&] { promise->set_value(std::move(result)); });
                     }};
    bool taken;
    {
      std::lock_guard lock(main_thread);
      taken = parts.dispatch(call, parts.context);
    }
    if (!taken) return answer(res, 400, unknown_command_text(name));
    std::string text;
    {
      Result<Answer> result = future.get();
      if (!result) return answer(res, 400, result.error().text);
      text = result->dump(/*ascii=*/false);
    }
    // As in the desktop shell: what a large answer was built from goes back
    // to the system, or every such answer leaves its megabytes behind.
    bool large = text.size() >= runtime::kLargeAnswerBytes;
    answer_text(res, 200, std::move(text));
    if (large) runtime::give_back_free_pages();
  }

  void events(httplib::Response& res) {
    auto hub = parts.events;
    auto subscriber = hub->subscribe();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [hub, subscriber](std::size_t, httplib::DataSink& sink) {
          auto frames = hub->next(*subscriber, kHeartbeat);
          if (!frames) return false;
          if (frames->empty()) frames->push_back(":\n\n");
          for (const auto& frame : *frames)
            if (!sink.write(frame.data(), frame.size())) return false;
          return true;
        },
        [hub, subscriber](bool) { hub->unsubscribe(subscriber); });
  }

  void page(const httplib::Request& req, httplib::Response& res) {
    const assets::Asset* asset = assets::find(req.path);
    auto bytes = asset ? assets::decode(*asset) : std::nullopt;
    if (!bytes) {
      res.status = 404;
      res.set_content("not found", "text/plain; charset=utf-8");
      return;
    }
    std::string mime(asset->mime);
    if (mime == "text/html") {
      *bytes = insert_bridge(std::move(*bytes));
      res.set_header("Content-Security-Policy", assets::content_security_policy());
    }
    if (is_text(mime)) mime += "; charset=utf-8";
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(*bytes), mime);
  }
};

Server::Server(ServerParts parts) : impl_(std::make_unique<Impl>()) {
  impl_->parts = std::move(parts);
  auto& http = impl_->http;
  // Each open event stream holds a worker for as long as the page lives.
  http.new_task_queue = [] { return new httplib::ThreadPool(64); };
  http.Post(R"(/ipc/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
    impl_->ipc(req, res);
  });
  http.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    impl_->events(res);
  });
  http.Get("/opened", [this](const httplib::Request&, httplib::Response& res) {
    impl_->answer(res, 200, impl_->parts.desktop->opened());
  });
  http.Get("/__zarnix_bridge.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    res.set_content(kBridgeScript, "text/javascript; charset=utf-8");
  });
  http.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    impl_->page(req, res);
  });
}

Server::~Server() { stop(); }

Result<int> Server::bind(const std::string& host, int port) {
  if (port == 0) {
    int bound = impl_->http.bind_to_any_port(host);
    if (bound <= 0) return fail("cannot listen on " + host);
    return bound;
  }
  if (!impl_->http.bind_to_port(host, port))
    return fail("cannot listen on " + host + ":" + std::to_string(port));
  return port;
}

void Server::run() {
  {
    std::lock_guard lock(impl_->phase);
    if (impl_->stop_requested) return;
    impl_->serving = true;
  }
  impl_->http.listen_after_bind();
  impl_->finished = true;
}

void Server::stop() {
  impl_->parts.events->close();
  {
    std::lock_guard lock(impl_->phase);
    impl_->stop_requested = true;
    if (!impl_->serving) return;
  }
  // A stop that comes before the loop has started would be lost.
  while (!impl_->http.is_running() && !impl_->finished) std::this_thread::yield();
  impl_->http.stop();
}

}  // namespace zarnix::testhost
