#include "shell/shell.h"

#include <glib-unix.h>
#include <jsc/jsc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <optional>

#include "platform/single_instance.h"
#include "shell/bridge.h"
#include "shell/fonts.h"
#include "shell/gl.h"
#include "shell/gobject_ptr.h"
#include "shell/main_loop.h"
#include "shell/policy.h"
#include "shell/scheme.h"

namespace zarnix::shell {
namespace {

// Runs at once on the main thread, else queued for it, so requests from one
// thread keep their order.
void on_main(std::function<void()> task) {
  if (on_main_thread())
    task();
  else
    post_to_main(std::move(task));
}

class Shell;

class ShellWindow final : public AppWindow {
 public:
  explicit ShellWindow(Shell* shell) : shell_(shell) {}
  void unminimize() override;
  void show() override;
  void set_focus() override;

 private:
  Shell* shell_;
};

class ShellHandle final : public AppHandle {
 public:
  explicit ShellHandle(Shell* shell) : shell_(shell) {}
  void emit(std::string_view event, const OrderedJson& payload) override;
  std::shared_ptr<AppWindow> window(std::string_view label) override;
  void exit(int code) override;

 private:
  Shell* shell_;
};

// Lives until the process ends: the handle, posted tasks and WebKit callbacks
// all point at it.
class Shell {
 public:
  Shell(Context context, SecondInstanceHook second_instance, SetupHook setup,
        CommandHandler handler)
      : context_(std::move(context)),
        second_instance_(std::move(second_instance)),
        setup_(std::move(setup)),
        handler_(std::move(handler)),
        handle_(std::make_shared<ShellHandle>(this)) {}

  Failure run();
  [[noreturn]] void finish(int code);

  GtkWindow* window() const { return window_; }
  const std::string& label() const { return context_.window.label; }
  bool has_window() const { return window_alive_.load(); }
  Bridge* bridge() const { return bridge_.get(); }

 private:
  Result<void> take_instance_lock();
  void build_window(const GlProbe& gl);
  void run_setup();

  Context context_;
  SecondInstanceHook second_instance_;
  SetupHook setup_;
  CommandHandler handler_;
  std::shared_ptr<ShellHandle> handle_;
  CommandContext commands_;

  std::unique_ptr<platform::InstanceGuard> guard_;
  GtkWindow* window_ = nullptr;  // owned by GTK as a toplevel
  std::atomic<bool> window_alive_{false};
  WebKitWebView* view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_;
  std::unique_ptr<Bridge> bridge_;
  bool finishing_ = false;
};

void ShellWindow::unminimize() {
  on_main([s = shell_] {
    if (s->window()) gtk_window_deiconify(s->window());
  });
}
void ShellWindow::show() {
  on_main([s = shell_] {
    if (s->window()) gtk_widget_show(GTK_WIDGET(s->window()));
  });
}
void ShellWindow::set_focus() {
  on_main([s = shell_] {
    if (s->window()) gtk_window_present(s->window());
  });
}

void ShellHandle::emit(std::string_view event, const OrderedJson& payload) {
  if (auto* bridge = shell_->bridge()) bridge->emit(event, payload);
}

std::shared_ptr<AppWindow> ShellHandle::window(std::string_view label) {
  if (label != shell_->label() || !shell_->has_window()) return nullptr;
  return std::make_shared<ShellWindow>(shell_);
}

void ShellHandle::exit(int code) {
  on_main([s = shell_, code] { s->finish(code); });
}

Result<void> Shell::take_instance_lock() {
  ZX_TRY(auto dir, platform::instance_dir(context_.identifier));
  platform::GuardOptions options{dir, context_.identifier};
  ZX_TRY(auto outcome,
         platform::acquire_instance(
             options, platform::current_instance_message(), [this](platform::InstanceMessage m) {
               post_to_main([this, m = std::move(m)] {
                 if (second_instance_) second_instance_(*handle_, m.args, m.cwd);
               });
             }));
  if (outcome.role == platform::InstanceRole::Later) {
    // The running instance has been told; this start ends before any window,
    // loop or database exists.
    std::fflush(nullptr);
    ::_exit(0);
  }
  guard_ = std::move(outcome.guard);
  return {};
}

void Shell::build_window(const GlProbe& gl) {
  WebKitWebContext* web = default_web_context_for(gl);
  register_app_scheme(web, context_.content_security_policy);

  const auto& config = context_.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  window_alive_ = true;
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<Shell*>(data);
                     self->window_ = nullptr;
                     self->window_alive_ = false;
                     self->view_ = nullptr;
                     if (!self->finishing_) gtk_main_quit();
                   }),
                   this);

  content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  apply_acceleration_policy(settings.get(), gl);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                       "user-content-manager", content_.get(), "settings",
                                       settings.get(), nullptr));
  bridge_ = std::make_unique<Bridge>(content_.get(), view_, route_calls(handler_, &commands_));
  mark_page_fonts(content_.get());
  install_navigation_policy(view_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  refuse_file_drops(view_);
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void Shell::run_setup() {
  auto context = setup_ ? setup_(handle_) : Result<CommandContext>(CommandContext{nullptr, handle_, {}});
  if (!context) {
    std::fprintf(stderr, "Failed to setup app: %s\n", context.error().text.c_str());
    finish(1);
  }
  commands_ = std::move(*context);
}

// This process's own script engine only carries the page's calls and their
// answers; it runs no page code, so it needs no compiler and no helper threads
// for collecting (the page's engine, in the web process, keeps its defaults).
// Its heap is tiny but holds each answer's text until a collection, which
// would otherwise not come for a long time: the startup answer alone is two
// copies of half a megabyte. A collection every few slow allocations of the
// next calls lets them go.
constexpr unsigned kAllocationsBetweenCollections = 4;

void tune_message_engine() {
  jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE);
  jsc_options_set_boolean("useConcurrentGC", FALSE);
  jsc_options_set_uint("numberOfGCMarkers", 1);
  jsc_options_set_uint("slowPathAllocsBetweenGCs", kAllocationsBetweenCollections);
}

Failure Shell::run() {
  mark_main_thread();
  tune_message_engine();
  if (auto locked = take_instance_lock(); !locked) return locked.error();

  g_set_prgname(context_.program.c_str());
  g_set_application_name(context_.window.title.c_str());
  const GlProbe gl = detect_renderer([](const char* name) { return std::getenv(name); });
  if (!init_gtk_for(gl)) {
    const char* display = std::getenv("DISPLAY");
    return Failure{std::string("cannot open display: ") + (display ? display : "")};
  }
  build_window(gl);
  // The web process starts while the setup runs. The page's first request
  // is answered on this thread, so the page runs only after the setup.
  webkit_web_view_load_uri(view_, app_url(context_.entry_path).c_str());

  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    g_unix_signal_add(sig, +[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_CONTINUE;
    }, nullptr);
  g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer data) -> gboolean {
    static_cast<Shell*>(data)->run_setup();
    return G_SOURCE_REMOVE;
  }, this, nullptr);

  gtk_main();
  finish(0);
}

void Shell::finish(int code) {
  finishing_ = true;
  guard_.reset();
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  std::fflush(nullptr);
  // Worker threads may still be inside a request; nothing is saved at exit,
  // so the process ends without waiting for them.
  ::_exit(code);
}

}  // namespace

Builder& Builder::single_instance(SecondInstanceHook hook) {
  second_instance_ = std::move(hook);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Failure Builder::run(Context context) {
  auto* shell = new Shell(std::move(context), std::move(second_instance_), std::move(setup_),
                          std::move(handler_));
  return shell->run();
}

}  // namespace zarnix::shell
