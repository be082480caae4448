// The shell's pieces in a real WebKit view: the app's scheme and its policy,
// the page bridge, events and the navigation policy. Needs an X server
// (with_xvfb.sh provides one).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "assets/assets.h"
#include "shell/bridge.h"
#include "shell/fonts.h"
#include "shell/gl.h"
#include "shell/gobject_ptr.h"
#include "shell/main_loop.h"
#include "shell/policy.h"
#include "shell/scheme.h"

namespace zarnix::shell {
namespace {

using namespace std::chrono_literals;

}  // namespace

// Set once in main, before the tests run, and read by the View constructor. Views share it because
// the app's scheme is registered on this one context.
WebKitWebContext* g_context = nullptr;

namespace {

// Spins the main loop until `done` holds; a generous bound only ends a hung test.
template <class Pred>
bool spin_until(Pred done, std::chrono::seconds bound = 60s) {
  // The steady clock keeps the bound right even if the system time is changed during a run.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE makes the iteration return at once when nothing is pending, so the predicate and the
    // deadline are still looked at while the loop is idle. The short sleep below keeps that from
    // using a whole core.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes two lowercase digits per byte, the same form the page script builds with
// toString(16).padStart(2, '0'), so both digests compare as text. Byte 0x0a gives 0x0a >> 4 = 0
// and 0x0a & 15 = 10, hence "0a".
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// A view in its own window, with the app's scheme on the shared context.
class View {
 public:
  View() {
    // The manager has to exist first, because a WebKit view takes its context and content manager
    // only at construction. The reference kept here lets tests pass the manager on through
    // content().
    content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_context,
                                         "user-content-manager", content_.get(), nullptr));
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
    // The container sinks the view's floating reference and so owns the view. Destroying the
    // window in the destructor therefore releases the view too.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    // Finished loads are counted rather than flagged, so a view can load several pages and each
    // wait sees only a new finish. WebKit also reports FINISHED after a failed load, so the count
    // says that a load ended, not that it succeeded. The handler keeps a raw pointer to this
    // object.
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e,
                                                           gpointer self) {
                       if (e == WEBKIT_LOAD_FINISHED) static_cast<View*>(self)->loads_++;
                     }),
                     this);
  }
  ~View() { gtk_widget_destroy(window_); }

  WebKitWebView* get() const { return view_; }
  WebKitUserContentManager* content() const { return content_.get(); }

  void load(const std::string& uri) {
    // Taken before the load starts, so that its finish is counted as new. A failed ASSERT below
    // leaves only this helper; the calling test goes on with the failure recorded.
    const int before = loads_;
    webkit_web_view_load_uri(view_, uri.c_str());
    ASSERT_TRUE(spin_until([&] { return loads_ > before; })) << uri;
  }
  // The base URI gives the page its origin, which lets a test stand on a foreign origin without
  // any server answering there.
  void load_html(const std::string& html, const std::string& base) {
    const int before = loads_;
    webkit_web_view_load_html(view_, html.c_str(), base.c_str());
    ASSERT_TRUE(spin_until([&] { return loads_ > before; })) << base;
  }

  // Runs an async function body in the page and answers its awaited result as
  // JSON; a thrown value comes back as {"thrown": text}.
  OrderedJson run(const std::string& body) {
    struct Out {
      bool done = false;
      OrderedJson value;
    } out;
    const std::string wrapped = "try { return JSON.stringify(await (async () => {" + body +
                                "})()) ?? 'null'; } catch (e) { return JSON.stringify({thrown: "
                                "typeof e === 'string' ? e : 'non-string: ' + String(e)}); }";
    webkit_web_view_call_async_javascript_function(
        view_, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* o = static_cast<Out*>(data);
          GError* error = nullptr;
          g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          // The wrapper returns a string on both of its paths, so the other branch is for scripts
          // that never got that far. A syntax error in the body is one case: the wrapped function
          // doesn't compile, and its own catch can't run.
          if (value && jsc_value_is_string(value)) {
            g_autofree char* text = jsc_value_to_string(value);
            o->value = OrderedJson::parse(text);
          } else {
            o->value = {{"script_error", error ? error->message : "no value"}};
          }
          if (error) g_error_free(error);
          // Set last, since the waiting loop in run reads the value as soon as this is true.
          o->done = true;
        },
        &out);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void and this one
    // returns the answer.
    EXPECT_TRUE(spin_until([&] { return out.done; }));
    return out.value;
  }

 private:
  GtkWidget* window_;
  WebKitWebView* view_;
  GObjectPtr<WebKitUserContentManager> content_;
  int loads_ = 0;
};

// A stand-in for the command handler: a few names, every call recorded.
struct FakeCommands {
  // Guards the list of seen names, which the handler appends to and count() reads.
  std::mutex mutex;
  std::vector<std::string> seen;
  std::vector<std::thread> workers;
  CommandContext context;

  // A std::thread that is still joinable when destroyed ends the whole process, so each worker is
  // joined first.
  ~FakeCommands() {
    for (auto& t : workers) t.join();
  }

  // The returned function holds a pointer to this object, so the object has to outlive whatever
  // keeps the function. Its result says whether the name was known; for false the page gets
  // "Command ... not found". True only means the call was taken, not that it was answered.
  std::function<bool(CommandCall&, const CommandContext&)> handler() {
    return [this](CommandCall& call, const CommandContext&) {
      {
        // The inner block releases the lock before anything is answered. Names are recorded before
        // they are matched, so unknown commands count as seen as well.
        std::lock_guard lock(mutex);
        seen.push_back(call.name);
      }
      if (call.name == "echo") {
        call.respond(call.args);
      } else if (call.name == "refuse") {
        call.respond(fail("仓库不存在：\"a/b\" <b>"));
      } else if (call.name == "drop") {
        // Taken, never answered: the reply goes when the call does.
      } else if (call.name == "later") {
        // Answers from a worker thread, as asynchronous commands do.
        workers.emplace_back([respond = std::move(call.respond), args = call.args] {
          // The delay lets calls made later but answered directly overtake this one, which the
          // concurrency test relies on.
          std::this_thread::sleep_for(20ms);
          respond(OrderedJson{{"from", "worker"}, {"args", args}});
        });
      } else {
        return false;
      }
      return true;
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return seen.size();
  }
};

// Members are destroyed in reverse order: the bridge goes first, then the commands its handler
// points into, then the view it was built on. Changing the order of the declarations would change
// that.
class BridgeTest : public ::testing::Test {
 protected:
  // Runs before each test loads its page, so the bridge is attached to the content manager before
  // the document starts.
  void SetUp() override {
    bridge_ = std::make_unique<Bridge>(view_.content(), view_.get(),
                                       route_calls(commands_.handler(), &commands_.context));
  }
  View view_;
  FakeCommands commands_;
  std::unique_ptr<Bridge> bridge_;
};

TEST_F(BridgeTest, InvokeResolvesWithTheAnswerAndRejectsWithThePlainText) {
  view_.load(app_url("/"));
  ASSERT_EQ(view_.run("return typeof window.__ZARNIX__;"), "object");

  // Mixes non-ASCII text, a fraction, null, a boolean and nesting, so that a lossy step on the way
  // there or back shows up. The dumped JSON is pasted into the script as it is, since it also
  // reads as a JavaScript expression.
  const OrderedJson args = {{"repo", "owner/名字"}, {"list", {1, 2.5, nullptr, true}}, {"nested", {{"k", "v"}}}};
  EXPECT_EQ(view_.run("return await window.__ZARNIX__.invoke('echo', " + args.dump() + ");"), args);
  // Arguments default to an empty object.
  EXPECT_EQ(view_.run("return await window.__ZARNIX__.invoke('echo');"), OrderedJson::object());

  EXPECT_EQ(view_.run("return await window.__ZARNIX__.invoke('refuse', {});"),
            (OrderedJson{{"thrown", "仓库不存在：\"a/b\" <b>"}}));
  // Command names are matched with their case: "Echo" isn't "echo", so the handler returns false
  // and the router's own text comes back.
  EXPECT_EQ(view_.run("return await window.__ZARNIX__.invoke('Echo', {});"),
            (OrderedJson{{"thrown", "Command Echo not found"}}));

  EXPECT_EQ(view_.run("return await window.__ZARNIX__.invoke('later', {n: 7});"),
            (OrderedJson{{"from", "worker"}, {"args", {{"n", 7}}}}));

  // Calls that are not {command, args} with an object never reach a handler.
  const auto before = commands_.count();
  EXPECT_TRUE(view_.run("return await window.__ZARNIX__.invoke('echo', [1, 2]);").contains("thrown"));
  // Posts straight to the message handler, past the page's invoke, and sends an object where the
  // channel takes JSON text.
  EXPECT_TRUE(
      view_.run("return JSON.parse(await window.webkit.messageHandlers.zarnix.postMessage("
                "{command: 'echo', args: {}}));")
          .contains("err"));
  // This is valid JSON text, but an array instead of an object with a command.
  EXPECT_TRUE(
      view_.run("return JSON.parse(await window.webkit.messageHandlers.zarnix.postMessage('[1]'));")
          .contains("err"));
  EXPECT_EQ(commands_.count(), before);
}

// A call whose answer never comes, or comes as something else than the
// shell's reply, fails with a text the user can read like the others.
TEST_F(BridgeTest, ACallWithoutAReplyFailsWithItsOwnText) {
  view_.load(app_url("/"));
  const std::string no_answer = "未收到 Zarnix 的回应，请重新启动 Zarnix";
  // The rows go from a real call left unanswered, through replies that aren't text, aren't JSON,
  // are JSON but no object, or are an object without a known key, to a post that rejects or
  // throws. One and the same text is expected for each of them.
  struct Case {
    const char* post;  // stands in for the channel's postMessage; null: the real one
    const char* command;
  } cases[] = {
      {nullptr, "drop"},  // the shell took the call and let it go unanswered
      {"() => Promise.resolve(42)", "echo"},
      {"() => Promise.resolve()", "echo"},
      {"() => Promise.resolve('<html>')", "echo"},
      {"() => Promise.resolve('null')", "echo"},
      {"() => Promise.resolve('{\"answer\":1}')", "echo"},
      {"() => Promise.reject(new Error('Unable to send the message'))", "echo"},
      {"() => { throw new TypeError('channel closed'); }", "echo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.post ? c.post : c.command);
    const std::string stub =
        c.post ? std::string("window.webkit.messageHandlers.zarnix.postMessage = ") + c.post + ";" : "";
    // The stub is an own property that hides the real postMessage, so deleting it in finally
    // brings the real one back for the next row. Where no stub was set, the delete does nothing.
    EXPECT_EQ(view_.run(stub + "try { return await window.__ZARNIX__.invoke('" + c.command +
                        "', {}); } finally { delete window.webkit.messageHandlers.zarnix.postMessage; }"),
              (OrderedJson{{"thrown", no_answer}}));
  }
  // The real channel still carries answers and the core's own failures.
  EXPECT_EQ(view_.run("return await window.__ZARNIX__.invoke('echo', {n: 1});"), (OrderedJson{{"n", 1}}));
  EXPECT_EQ(view_.run("return await window.__ZARNIX__.invoke('refuse', {});"),
            (OrderedJson{{"thrown", "仓库不存在：\"a/b\" <b>"}}));
}

TEST_F(BridgeTest, ConcurrentCallsSettleTheirOwnPromises) {
  view_.load(app_url("/"));
  // Even numbers are answered at once and odd ones about 20 ms later from workers, so answers
  // arrive in another order than the calls were made. Promise.all keeps the order of the calls, so
  // a mixed-up answer lands at the wrong index.
  auto answers = view_.run(R"(
    const calls = [];
    for (let i = 0; i < 20; i++)
      calls.push(window.__ZARNIX__.invoke(i % 2 ? 'later' : 'echo', {i}));
    return await Promise.all(calls);)");
  ASSERT_EQ(answers.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    OrderedJson expected = OrderedJson{{"i", i}};
    // For i = 3 the expected value is {"from": "worker", "args": {"i": 3}}; for i = 4 it is just
    // {"i": 4}.
    if (i % 2) expected = OrderedJson{{"from", "worker"}, {"args", expected}};
    EXPECT_EQ(answers[i], expected) << i;
  }
}

TEST_F(BridgeTest, PagesOfOtherOriginsGetNoBridgeAndTheirCallsAreRefused) {
  view_.load_html("<!doctype html><p>elsewhere</p>", "http://127.0.0.1:9/page");
  EXPECT_EQ(view_.run("return typeof window.__ZARNIX__;"), "undefined");
  // The message handler itself can be reached from this page, so the missing page object alone
  // wouldn't stop a call. The refusal has to come from the native side, which names the origin
  // without the path.
  auto reply = view_.run(
      "return JSON.parse(await window.webkit.messageHandlers.zarnix.postMessage("
      "JSON.stringify({command: 'echo', args: {}})));");
  EXPECT_EQ(reply, (OrderedJson{{"err", "Command echo not allowed from http://127.0.0.1:9"}}));
  EXPECT_EQ(commands_.count(), 0u);
}

TEST_F(BridgeTest, EventsReachTheirListenersAsDataFromAnyThread) {
  view_.load(app_url("/"));
  ASSERT_EQ(view_.run(R"(
    window.got = [];
    window.stopFirst = await window.__ZARNIX__.listen('transfer', (p) => window.got.push(['first', p]));
    await window.__ZARNIX__.listen('transfer', (p) => window.got.push(['second', p]));
    await window.__ZARNIX__.listen('other', (p) => window.got.push(['other', p]));
    return window.got.length;)"),
            0);

  // Texts that would run or break out if pasted into the script raw.
  const OrderedJson payload = {{"id", 3},
                        {"name", "</script><script>window.pwned=1</script>"},
                        {"quotes", "\"'`${window.pwned=2}\\"},
                        {"lines", "a\u2028b\u2029c\nd"},
                        {"zh", "下载完成 😀"},
                        {"nul", std::string("x\0y", 3)}};
  // join only waits for emit to return. The page gets the event while the main loop runs, hence
  // the wait that follows.
  std::thread([&] { bridge_->emit("transfer", payload); }).join();
  // Two entries are due, one for each listener of this event. The listener of "other" must add
  // none, which the full comparison below confirms.
  ASSERT_TRUE(spin_until([&] { return view_.run("return window.got.length;") == 2; }));
  auto got = view_.run("return window.got;");
  EXPECT_EQ(got, OrderedJson::array({OrderedJson::array({"first", payload}), OrderedJson::array({"second", payload})}));
  // Either of the two script texts in the payload would have set this variable had it been run.
  EXPECT_EQ(view_.run("return typeof window.pwned;"), "undefined");

  // A stopped subscription gets nothing more; the other still does, in order.
  view_.run("window.stopFirst(); window.got = []; return null;");
  for (int i = 0; i < 5; ++i) bridge_->emit("transfer", {{"id", i}});
  ASSERT_TRUE(spin_until([&] { return view_.run("return window.got.length;") == 5; }));
  got = view_.run("return window.got.map(([who, p]) => who + p.id);");
  EXPECT_EQ(got, (OrderedJson{"second0", "second1", "second2", "second3", "second4"}));
}

TEST(EventScript, CarriesPayloadsAsAsciiStringLiterals) {
  auto script = event_script("transfer", {{"name", "</script>\u2028下载"}});
  // The unsigned type matters: where char is signed, the bytes of non-ASCII text are negative and
  // would pass as less than 0x80.
  for (unsigned char c : script) EXPECT_LT(c, 0x80) << script;
  // The payload is one string argument whose JSON the page parses.
  EXPECT_NE(script.find("(\"transfer\", \"{\\\"name\\\":\\\"</script>\\u2028\\u4e0b"),
            std::string::npos)
      << script;
}

TEST(GlRenderer, MesasSwitchesForceSoftware) {
  struct Case {
    std::map<std::string, std::string> env;
    bool software;
  } cases[] = {
      {{}, false},
      {{{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true},
      {{{"LIBGL_ALWAYS_SOFTWARE", "true"}}, true},
      {{{"LIBGL_ALWAYS_SOFTWARE", "0"}}, false},
      {{{"LIBGL_ALWAYS_SOFTWARE", ""}}, false},
      {{{"GALLIUM_DRIVER", "llvmpipe"}}, true},
      {{{"GALLIUM_DRIVER", "softpipe"}}, true},
      {{{"GALLIUM_DRIVER", "radeonsi"}}, false},
  };
  for (const auto& c : cases) {
    // Answers like getenv: null for an unset name, which differs from a name set to the empty
    // text. The pointer stays good because the map lives as long as the loop's case.
    auto env = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(software_gl_forced(env), c.software)
        << (c.env.empty() ? "no switch" : c.env.begin()->first + "=" + c.env.begin()->second);
    // Only forced cases go through the whole detection, since for the others the answer would
    // depend on the machine running the test.
    if (c.software) {
      const GlProbe probe = detect_renderer(env);
      EXPECT_EQ(probe.renderer, GlRenderer::Software);
      EXPECT_FALSE(probe.asked_egl);
    }
  }
}

TEST(GlRenderer, SoftwareOnlyWhenEveryDeviceIsMesasSoftwareOne) {
  const std::string software = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
  const std::string gpu = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";
  // Each string is one device's list of extensions, separated by spaces. No devices at all gives
  // Unknown, while a single device with an empty list counts as Hardware, because nothing marks it
  // as software.
  struct Case {
    std::vector<std::string> devices;
    GlRenderer renderer;
  } cases[] = {
      {{}, GlRenderer::Unknown},
      {{software}, GlRenderer::Software},
      {{gpu, software}, GlRenderer::Hardware},
      {{""}, GlRenderer::Hardware},
      // A longer name that merely begins with the word is not the word.
      {{"EGL_MESA_device_software_x"}, GlRenderer::Hardware},
      {{"EGL_EXT_device_drm EGL_MESA_device_software"}, GlRenderer::Software},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& d : c.devices) shown += "[" + d + "]";
    EXPECT_EQ(renderer_from_devices(c.devices), c.renderer) << shown;
  }
}

// Without a node a GPU renders through, the answer is software and EGL is not
// asked; with one, EGL's devices decide.
TEST(GlRenderer, DeviceNodesDecideWhetherEglIsAsked) {
  // A name ending in a slash becomes a directory, any other a file. The rows show that a number is
  // needed after the prefix: renderD128 and card0 count, renderD and cardx don't, and neither does
  // nvidiactl beside nvidia0.
  struct Case {
    std::vector<std::string> nodes;  // under dev/
    bool gpu;
  } cases[] = {
      {{}, false},
      {{"dri/"}, false},
      {{"dri/renderD128"}, true},
      {{"dri/card0"}, true},
      {{"dri/by-path/"}, false},
      {{"dri/renderD"}, false},
      {{"dri/cardx"}, false},
      {{"nvidia0"}, true},
      {{"nvidiactl", "nvidia-modeset"}, false},
      {{"null", "tty0"}, false},
  };
  // The process id keeps test runs that overlap from sharing a directory.
  const auto root = std::filesystem::temp_directory_path() / ("gl_nodes." + std::to_string(::getpid()));
  // Reports each switch as unset, so the environment of the machine can't decide the result before
  // the nodes do.
  auto no_switch = [](const char*) -> const char* { return nullptr; };
  for (const auto& c : cases) {
    // Starts each case with an empty tree; a node left from the case before would otherwise still
    // be found.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::string shown;
    for (const auto& node : c.nodes) {
      shown += node + " ";
      auto path = root / node;
      if (node.ends_with('/')) {
        std::filesystem::create_directories(path);
      } else {
        std::filesystem::create_directories(path.parent_path());
        // An ordinary file of one byte stands in for the device, so the check goes by names and
        // creating nodes needs no special rights.
        std::ofstream(path).put('\0');
      }
    }
    EXPECT_EQ(has_gpu_node(root), c.gpu) << shown;
    // With a GPU node present, detection would go on to the EGL of the machine, so only the cases
    // without one have a fixed answer.
    if (!c.gpu) {
      const GlProbe probe = detect_renderer(no_switch, root);
      EXPECT_EQ(probe.renderer, GlRenderer::Software) << shown;
      EXPECT_FALSE(probe.asked_egl) << shown;
    }
  }
  std::filesystem::remove_all(root);
}

// Each switch holds inside its scope, and the variable is back as it was
// after it, whether it was set before or not.
TEST(GlRenderer, ScopedSwitchesRestoreTheEnvironment) {
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{kEglVendorFiles, kNoEglVendors}, {kGdkGl, kGdkGlOff}};
  for (const auto& c : cases) {
    // The cast gives both entries the type const char*; with a bare nullptr the list would have
    // two types and the compiler couldn't deduce one for the loop.
    for (const char* before : {static_cast<const char*>(nullptr), "earlier value"}) {
      if (before)
        ::setenv(c.name, before, 1);
      else
        ::unsetenv(c.name);
      {
        ScopedEnv scoped(c.name, c.value);
        // A fatal check, so that the comparison after it has a real string to show.
        ASSERT_NE(std::getenv(c.name), nullptr);
        EXPECT_STREQ(std::getenv(c.name), c.value);
      }
      if (before)
        EXPECT_STREQ(std::getenv(c.name), before) << c.name;
      else
        EXPECT_EQ(std::getenv(c.name), nullptr) << c.name;
    }
    ::unsetenv(c.name);
  }
}

// The match ignores case but needs the whole name. A generic name such as sans-serif always finds
// some font through substitution, so finding a font isn't enough to count as installed.
TEST(PageFonts, OnlyAnInstalledFontsOwnFamilyNameCounts) {
  struct Case {
    const char* family;
    bool installed;
  } cases[] = {
      {"Noto Sans CJK SC", true},  // installed with the build's packages
      {"noto sans cjk sc", true},
      {"Noto Sans", false},        // the start of an installed family's name
      {"sans-serif", false},       // only ever a substitute
      {"Segoe UI Variable Text", false},
      {"Microsoft YaHei UI", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_font_family(c.family), c.installed) << c.family;
}

TEST(PageFonts, WithoutTheWindowsFamiliesTheAppsPageUsesTheRestOfItsList) {
  View view;
  // Has to come before the load, as the mark is expected on the document that is loaded next.
  mark_page_fonts(view.content());
  const std::string probe =
      "return {mark: document.documentElement.dataset.fonts ?? null,"
      " font: getComputedStyle(document.body).fontFamily};";
  view.load(app_url("/"));
  EXPECT_EQ(view.run(probe),
            (OrderedJson{{"mark", "system"}, {"font", "\"Noto Sans CJK SC\", sans-serif"}}));
  // Pages of other origins are left alone.
  view.load_html("<!doctype html><p>elsewhere</p>", "http://127.0.0.1:9/page");
  EXPECT_EQ(view.run(probe)["mark"], nullptr);
}

TEST(AppOrigin, OnlyTheAppsOwnSchemeAndHostCount) {
  // Scheme and host are compared without regard to case, and path, query and fragment don't
  // matter. A port, a user name or a longer host makes it another origin, and null counts as
  // foreign.
  struct Case {
    const char* uri;
    bool app;
  } cases[] = {
      {"zarnix://localhost/", true},
      {"zarnix://localhost/assets/app.js?x=1#top", true},
      {"ZARNIX://LOCALHOST/index.html", true},
      {"zarnix://localhost:8080/", false},
      {"zarnix://user@localhost/", false},
      {"zarnix://localhost.evil/", false},
      {"zarnix://other/", false},
      {"http://localhost/", false},
      {"https://localhost/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"", false},
      {nullptr, false},
  };
  // A null char pointer must not be streamed, so the message puts a word in its place.
  for (const auto& c : cases) EXPECT_EQ(is_app_uri(c.uri), c.app) << (c.uri ? c.uri : "null");
}

TEST(AppScheme, ServesEveryAssetByteIdenticalWithItsTypeAndThePolicyOnThePage) {
  View view;
  view.load(app_url("/"));

  // The page's own response carries the policy.
  auto page = view.run("const r = await fetch('/'); return r.headers.get('content-security-policy');");
  EXPECT_EQ(page, assets::content_security_policy());
  auto script = view.run(
      "const r = await fetch(document.querySelector('script').src);"
      "return r.headers.get('content-security-policy');");
  // A header that isn't there reads as null: only the page carries the policy, not the script it
  // loads.
  EXPECT_EQ(script, nullptr);

  // Every file of the table, fetched by the page, equals the built file.
  OrderedJson paths = OrderedJson::array();
  for (const auto& asset : assets::all()) paths.push_back(std::string(asset.path));
  // The page hashes what it received and sends back the digest, since raw bytes wouldn't pass
  // through JSON unchanged.
  auto served = view.run("const out = {}; for (const p of " + paths.dump() + R"() {
      const r = await fetch(p);
      const d = new Uint8Array(await crypto.subtle.digest('SHA-256', await r.arrayBuffer()));
      out[p] = {status: r.status, type: r.headers.get('content-type'),
                sha: [...d].map((b) => b.toString(16).padStart(2, '0')).join('')};
    }
    return out;)");
  // If one fetch throws, the answer is a single {"thrown": ...} object. Checking the size first
  // stops the test there and prints that text.
  ASSERT_EQ(served.size(), paths.size()) << served.dump();
  for (const auto& asset : assets::all()) {
    const std::string path(asset.path);
    const auto& got = served[path];
    EXPECT_EQ(got["status"], 200) << path;
    EXPECT_EQ(got["type"], std::string(asset.mime)) << path;
    // The expected digest is taken from the file on disk, not from the table, so an asset embedded
    // wrongly would be caught as well.
    EXPECT_EQ(got["sha"], sha256_hex(read_file(std::string(ZARNIX_ASSETS_DIR) + path))) << path;
  }

  // A missing file has to arrive as an ordinary response with a status; a failed fetch would give
  // a thrown text here.
  auto missing = view.run("const r = await fetch('/no/such/file.js'); return r.status;");
  EXPECT_EQ(missing, 404);
}

TEST(AppScheme, ThePolicyIsEnforcedOnThePage) {
  View view;
  view.load(app_url("/"));
  // The listener is added before the three attempts: a picture from elsewhere, an inline script
  // and a frame. Reports arrive later and in no fixed order, so the script waits for three and
  // sorts their names.
  auto violations = view.run(R"(
    const seen = [];
    document.addEventListener('securitypolicyviolation', (e) => seen.push(e.effectiveDirective));
    const img = document.createElement('img');
    img.src = 'https://example.invalid/picture.png';
    document.body.appendChild(img);
    const script = document.createElement('script');
    script.textContent = 'window.inlineRan = true';
    document.body.appendChild(script);
    const frame = document.createElement('iframe');
    frame.src = '/index.html';
    document.body.appendChild(frame);
    while (seen.length < 3) await new Promise((r) => setTimeout(r, 10));
    return {seen: seen.sort(), inlineRan: window.inlineRan === true};)");
  EXPECT_EQ(violations["inlineRan"], false);
  EXPECT_EQ(violations["seen"], (OrderedJson{"frame-src", "img-src", "script-src-elem"}));
}

TEST(NavigationPolicy, PageStaysOnTheAppOriginAndOpensNoWindows) {
  View view;
  // Sees each request before the policy decides it.
  struct Seen {
    std::vector<std::string> asked, committed;
  } seen;
  // Connected before the navigation policy, so it runs first; a handler that returns TRUE ends the
  // emission and later ones see nothing. Returning FALSE here leaves the decision to the policy.
  g_signal_connect(view.get(), "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                  WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                     // Response decisions are of another type and have no navigation action, so
                     // the cast below holds only for navigations and new windows.
                     if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                       auto* action = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(d));
                       static_cast<Seen*>(data)->asked.push_back(
                           webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
                     }
                     return FALSE;
                   }),
                   &seen);
  install_navigation_policy(view.get());
  view.load(app_url("/"));
  // Connected once the first page is loaded, so the list holds only commits made after it and can
  // be expected to stay empty through the refused attempts.
  g_signal_connect(view.get(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer data) {
                     if (e == WEBKIT_LOAD_COMMITTED)
                       static_cast<Seen*>(data)->committed.push_back(webkit_web_view_get_uri(v));
                   }),
                   &seen);
  seen.asked.clear();

  // Targets the app's own scheme handler answers at once, so a wrongly
  // allowed navigation would start within the wait below.
  struct Attempt {
    const char* script;
    const char* target;
  } attempts[] = {
      {"location.href = 'zarnix://elsewhere/';", "zarnix://elsewhere/"},
      {"location.href = 'data:text/html,<p>away</p>';", "data:text/html,<p>away</p>"},
      {"const a = document.createElement('a'); a.href = 'zarnix://localhost/?popup';"
       "a.target = '_blank'; document.body.appendChild(a); a.click();",
       "zarnix://localhost/?popup"},
  };
  for (const auto& attempt : attempts) {
    seen.asked.clear();
    view.run(std::string(attempt.script) + " return null;");
    // Waiting for the request to be asked proves that the attempt reached the policy. Without it,
    // an unchanged address could simply mean that nothing had happened yet.
    ASSERT_TRUE(spin_until([&] { return !seen.asked.empty(); })) << attempt.target;
    EXPECT_EQ(seen.asked, std::vector<std::string>{attempt.target});
    // The main loop keeps running during this wait, which gives a navigation that was let through
    // the time to commit and change the address checked next.
    view.run("await new Promise((r) => setTimeout(r, 300)); return null;");
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view.get())), app_url("/")) << attempt.target;
  }
  EXPECT_EQ(view.run("return window.open('zarnix://localhost/?open') === null;"), true);
  // Covers the three attempts and window.open together: none of them committed a page in this
  // view.
  EXPECT_EQ(seen.committed, std::vector<std::string>{});

  // Navigation within the origin goes ahead.
  view.run("location.href = '/?again'; return null;");
  ASSERT_TRUE(spin_until([&] { return !seen.committed.empty(); }));
  EXPECT_EQ(seen.committed, std::vector<std::string>{app_url("/?again")});
}

TEST(FileDrops, TheViewIsNoDropTarget) {
  View view;
  // A fresh view does accept drops. Checking this first shows that the null list below comes from
  // the call in between.
  ASSERT_NE(gtk_drag_dest_get_target_list(GTK_WIDGET(view.get())), nullptr);
  refuse_file_drops(view.get());
  EXPECT_EQ(gtk_drag_dest_get_target_list(GTK_WIDGET(view.get())), nullptr);
}

}  // namespace
}  // namespace zarnix::shell

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Unlike gtk_init, this returns FALSE without a display instead of ending the process, which
  // leaves room for the hint on how to run the tests.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display: run through with_xvfb.sh\n");
    return 1;
  }
  // Called on the thread that spins the main loop in the tests, before any test builds a bridge or
  // emits from another thread.
  zarnix::shell::mark_main_thread();
  // An ephemeral context keeps its website data in memory, so nothing stored by one run is found
  // by the next.
  zarnix::shell::g_context = webkit_web_context_new_ephemeral();
  // Must come before the first load of an app address. The policy handed over here is the same
  // text that the scheme test expects in the page's header.
  zarnix::shell::register_app_scheme(zarnix::shell::g_context, zarnix::assets::content_security_policy());
  return RUN_ALL_TESTS();
}
