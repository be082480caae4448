// The page's one way into the core: window.__ZARNIX__ with invoke(command,
// args) and listen(event, callback), carried over a WebKit script message
// handler with replies; events go back with evaluated script whose payload is
// a JSON string literal, never raw script.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "call/call.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace zarnix::shell {

// Receives every call from the app's own page, on the main thread. The call's
// respond may be used once, from any thread.
using CallSink = std::function<void(CommandCall)>;

// Hands each call to the command handler with the current context; a name the
// handler does not take is refused with the unknown-command text. `context`
// must outlive the sink.
CallSink route_calls(std::function<bool(CommandCall&, const CommandContext&)> handler,
                     const CommandContext* context);

// The script injected at document start into the app's main frame.
const std::string& bridge_script();

// The script that hands one event to the page's listeners.
std::string event_script(std::string_view event, const OrderedJson& payload);

class Bridge {
 public:
  // Installs the script and the message handler on the manager. Calls from a
  // page whose address is not the app's origin are refused without reaching
  // the sink. The manager must be the view's.
  Bridge(WebKitUserContentManager* manager, WebKitWebView* view, CallSink sink);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Delivers an event to the page's listeners; from any thread; failures to
  // deliver are ignored.
  void emit(std::string_view event, const OrderedJson& payload);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zarnix::shell
