/*
 * Carries command calls from the page to a CallSink, and answers and events back to the page. A
 * message enters at State::on_message, which wraps the reply in a once-only responder, checks the
 * JSON shape and the page's address, then hands a CommandCall to the sink. The answer may come
 * from another thread: it is serialized there and finished on the main thread. Events take a
 * separate path, where emit builds a script and posts it with a share of State, so the queued task
 * can run after the Bridge is gone.
 */
#include "shell/bridge.h"

#include <webkit2/webkit2.h>

#include <atomic>

#include "runtime/heap.h"
#include "shell/gobject_ptr.h"
#include "shell/main_loop.h"
#include "shell/scheme.h"

namespace zarnix::shell {
namespace {

// Three spellings must agree: this name, the signal detail after `::` in the constructor, and
// messageHandlers.zarnix in the page script.
constexpr const char* kChannel = "zarnix";

// Dumps without throwing on text that is not UTF-8, and escapes everything
// outside ASCII so the result is a plain ASCII literal.
std::string dump_ascii(const OrderedJson& value) {
  return value.dump(-1, ' ', true, OrderedJson::error_handler_t::replace);
}

// The answer's text also stays in this process's script heap until a
// collection, which comes only with allocation there (the shell has it
// collect every few slow allocations): a few large arrays bring it on.
constexpr const char* kCollectSoon = "for (let i = 0; i < 8; ++i) new Array(8192);";

void trim_heap_later(JSCContext* context) {
  static std::atomic<bool> queued{false};
  // One idle callback serves all large answers that finish before it runs. It clears the flag as
  // it starts, so an answer finished later queues a new pass.
  if (queued.exchange(true)) return;
  g_idle_add_full(G_PRIORITY_LOW, +[](gpointer data) -> gboolean {
    queued = false;
    if (auto* context = static_cast<JSCContext*>(data)) {
      // Runs before the pages are given back, so memory that a collection frees can go in the same
      // pass.
      g_autoptr(JSCValue) ignored = jsc_context_evaluate(context, kCollectSoon, -1);
    }
    runtime::give_back_free_pages();
    return G_SOURCE_REMOVE;
  }, context ? g_object_ref(context) : nullptr, +[](gpointer data) {
    // Drops the reference taken when the source was queued. GLib calls this as it removes the
    // source, so the context lives through the callback.
    if (data) g_object_unref(data);
  });
}

// One call's reply, owned on the main thread: WebKit objects are released
// there whichever thread drops the last reference.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> context;

  ~PendingReply() { webkit_script_message_reply_unref(reply); }

  // The answer travels as JSON text: WebKit's own conversion of objects
  // would not keep the keys in their order.
  void finish(const std::string& envelope) {
    {
      // The scope drops our reference to the text before any trimming is queued.
      g_autoptr(JSCValue) value = jsc_value_new_string(context.get(), envelope.c_str());
      webkit_script_message_reply_return_value(reply, value);
    }
    // A large answer's freed blocks go back to the system once the page has the text.
    if (envelope.size() >= runtime::kLargeAnswerBytes) trim_heap_later(context.get());
  }
};

std::shared_ptr<PendingReply> hold_reply(WebKitScriptMessageReply* reply, JSCValue* message) {
  // Takes references of its own, because the signal lends reply and message only while its handler
  // runs and the answer may come later.
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   GObjectPtr<JSCContext>::share(jsc_value_get_context(message))};
  return std::shared_ptr<PendingReply>(pending, [](PendingReply* p) {
    if (on_main_thread())
      delete p;
    else
      post_to_main([p] { delete p; });
  });
}

// The page's promise settles from this: {"ok": value} or {"err": text}.
std::string envelope(const Result<Answer>& answer) {
  return answer ? "{\"ok\":" + answer->dump(/*ascii=*/true) + "}" : dump_ascii({{"err", answer.error().text}});
}

std::function<void(Result<Answer>)> responder(std::shared_ptr<PendingReply> pending) {
  // std::function may copy the closure, so the flag is shared and every copy sees the same one.
  // The exchange lets one answer through even when two threads respond together; later ones are
  // dropped silently.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [pending = std::move(pending), answered](Result<Answer> answer) {
    if (answered->exchange(true)) return;
    // Serialized on the responding thread, so a worker's large answer does not hold up the main
    // loop while it is dumped.
    auto text = envelope(answer);
    if (on_main_thread())
      pending->finish(text);
    else
      post_to_main([pending, text = std::move(text)] { pending->finish(text); });
  };
}

std::string origin_of(const char* uri) {
  if (!uri) return "an unknown page";
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return uri;
  std::string origin = g_uri_get_scheme(parsed);
  origin += "://";
  if (const char* host = g_uri_get_host(parsed)) origin += host;
  if (int port = g_uri_get_port(parsed); port != -1) origin += ":" + std::to_string(port);
  return origin;
}

}  // namespace

CallSink route_calls(std::function<bool(CommandCall&, const CommandContext&)> handler,
                     const CommandContext* context) {
  return [handler = std::move(handler), context](CommandCall call) {
    // The handler takes the call by reference, so after a false the call still has its responder
    // and is refused here. After a true, answering is up to the handler.
    if (!handler(call, *context)) call.respond(fail(unknown_command_text(call.name)));
  };
}

const std::string& bridge_script() {
  // In invoke, the Promise wrapper turns even a synchronous throw from postMessage into a
  // rejection, so transport failures all end as noAnswer, while an "err" reply rejects with the
  // shell's own text. deliver loops over a snapshot of the callbacks: one removed during delivery
  // still gets that event, and one added then waits for the next.
  static const std::string script = R"JS((() => {
  "use strict";
  if (window.__ZARNIX__) return;
  const channel = window.webkit.messageHandlers.zarnix;
  const listeners = new Map();
  let nextId = 0;
  // The page shows a failure's text as it is: a call that brought back no
  // reply of the shell's gets one the user can read.
  const noAnswer = "未收到 Zarnix 的回应，请重新启动 Zarnix";
  const has = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

  function invoke(command, args = {}) {
    // JSON text both ways keeps every object's key order.
    return new Promise((resolve) => resolve(channel.postMessage(JSON.stringify({ command, args })))).then(
      (text) => {
        let reply = null;
        if (typeof text === "string") try { reply = JSON.parse(text); } catch {}
        if (reply === null || typeof reply !== "object") throw noAnswer;
        if (has(reply, "err")) throw reply.err;
        if (!has(reply, "ok")) throw noAnswer;
        return reply.ok;
      },
      (error) => {
        console.error(error);
        throw noAnswer;
      });
  }

  function listen(event, callback) {
    if (typeof callback !== "function") return Promise.reject("listen needs a callback");
    const id = ++nextId;
    let byId = listeners.get(event);
    if (!byId) listeners.set(event, (byId = new Map()));
    byId.set(id, callback);
    return Promise.resolve(() => { byId.delete(id); });
  }

  // Each listener gets its own copy of the payload.
  function deliver(event, text) {
    const byId = listeners.get(event);
    if (!byId) return;
    for (const callback of [...byId.values()]) {
      try { callback(JSON.parse(text)); } catch (error) { console.error(error); }
    }
  }

  const fixed = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(window, "__ZARNIX__", { ...fixed, value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, "__ZARNIX_EVENT__", { ...fixed, value: deliver });
})();
)JS";
  return script;
}

// The payload is dumped twice: {"n":1} becomes JSON text, then the quoted literal "{\"n\":1}",
// which deliver parses. The leading && makes this a no-op on a page where the bridge script has
// not run.
std::string event_script(std::string_view event, const OrderedJson& payload) {
  // Both values travel as JSON string literals and are parsed in the page.
  return "window.__ZARNIX_EVENT__ && window.__ZARNIX_EVENT__(" + dump_ascii(std::string(event)) +
         ", " + dump_ascii(payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)) +
         ");";
}

struct Bridge::State {
  GObjectPtr<WebKitUserContentManager> manager;
  // Weak, so the bridge does not keep the view alive; each use takes a strong reference for its
  // own duration and checks for null.
  GWeakRef view;
  CallSink sink;
  gulong handler_id = 0;

  ~State() { g_weak_ref_clear(&view); }

  void on_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    // Made first, so that each refusal below can answer the page.
    auto respond = responder(hold_reply(reply, message));
    g_autofree char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    // With exceptions off, bad text gives a discarded value, which is not an object. A message
    // that is not a string is parsed as "" and is refused the same way.
    auto call = OrderedJson::parse(text ? text : "", nullptr, false);
    if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
      respond(fail("invalid call: expected the JSON text of {command, args}"));
      return;
    }
    const std::string name = call["command"].get<std::string>();

    // Looked up for each message, since the view may have navigated since the last one.
    g_autoptr(WebKitWebView) page = static_cast<WebKitWebView*>(g_weak_ref_get(&view));
    const char* uri = page ? webkit_web_view_get_uri(page) : nullptr;
    if (!is_app_uri(uri)) {
      respond(fail("Command " + name + " not allowed from " + origin_of(uri)));
      return;
    }

    // Missing and null args both become {}, so the sink always receives an object; [1] or "x" is
    // refused.
    OrderedJson args = call.contains("args") ? call["args"] : OrderedJson::object();
    if (args.is_null()) args = OrderedJson::object();
    if (!args.is_object()) {
      respond(fail("invalid args for command `" + name + "`: expected a map"));
      return;
    }
    sink(CommandCall{name, std::move(args), std::move(respond)});
  }
};

Bridge::Bridge(WebKitUserContentManager* manager, WebKitWebView* view, CallSink sink)
    : state_(std::make_shared<State>()) {
  state_->manager = GObjectPtr<WebKitUserContentManager>::share(manager);
  g_weak_ref_init(&state_->view, view);
  state_->sink = std::move(sink);

  const std::string allow = app_url("/*");
  const char* allow_list[] = {allow.c_str(), nullptr};
  g_autoptr(WebKitUserScript) script = webkit_user_script_new(
      bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel,
                                                                          nullptr);
  // The signal gets a bare pointer and holds no share of State, so the handler must be
  // disconnected before State goes.
  state_->handler_id = g_signal_connect(
      manager, "script-message-with-reply-received::zarnix",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                     WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
        static_cast<State*>(data)->on_message(message, reply);
        // TRUE marks the message as handled; the answer may follow later through the reference
        // PendingReply holds.
        return TRUE;
      }),
      state_.get());
}

Bridge::~Bridge() {
  // Disconnected first, while state_ still keeps both the manager and the callback's data alive.
  g_signal_handler_disconnect(state_->manager.get(), state_->handler_id);
  webkit_user_content_manager_unregister_script_message_handler(state_->manager.get(), kChannel);
  // Clears every script on the manager, including one that mark_page_fonts added to it.
  webkit_user_content_manager_remove_all_scripts(state_->manager.get());
}

void Bridge::emit(std::string_view event, const OrderedJson& payload) {
  // The script is built on the calling thread, so payload need not outlive the call. The view is
  // touched only in the posted task, and the event is dropped if the view is gone or shows another
  // address by then.
  post_to_main([state = state_, script = event_script(event, payload)] {
    g_autoptr(WebKitWebView) page = static_cast<WebKitWebView*>(g_weak_ref_get(&state->view));
    if (!page || !is_app_uri(webkit_web_view_get_uri(page))) return;
    webkit_web_view_evaluate_javascript(page, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace zarnix::shell
