// The real desktop's file-manager call, against a private session bus on
// which the test itself plays the file manager.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/desktop.h"

namespace zarnix::platform {
namespace {

// The signature has to agree with the "(as&s)" format in on_call. GDBus checks the arguments of an
// incoming call against this description before it runs the handler.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

// A dbus-daemon of our own; the process's session bus from here on.
class PrivateBus {
 public:
  // With --fork the command returns once the daemon is in the background, so pclose does not wait
  // for the daemon's whole life. On failure address_ stays empty, which the test checks before it
  // goes on.
  PrivateBus() {
    FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!out) return;
    char address[512] = {};
    long pid = 0;
    if (std::fscanf(out, "%511s %ld", address, &pid) == 2) {
      address_ = address;
      pid_ = static_cast<pid_t>(pid);
    }
    pclose(out);
    // This has to happen before the process first uses the session bus, because GIO shares one
    // session connection and would keep the earlier address.
    if (!address_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    // The check matters because kill with pid 0 would signal the test's whole process group.
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = 0;
};

// Owns org.freedesktop.FileManager1 and records every ShowItems call.
class FakeFileManager {
 public:
  // Registers the object before asking for the name, so whoever finds the name on the bus also
  // finds an object that answers.
  explicit FakeFileManager(const std::string& address) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GDBus delivers an object's calls to the context that is thread-default at registration.
    // Pushing context_ here makes on_call run on thread_, not on the test's own thread.
    g_main_context_push_thread_default(context_);
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection_) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                        info->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(info);
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (reply) {
        owned_ = true;
        g_variant_unref(reply);
      }
    }
    g_main_context_pop_thread_default(context_);
    // Started even when the connection failed, so the destructor can quit the loop and join in
    // both cases.
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  // The thread is joined before anything is released, since on_call uses the connection and this
  // object's members.
  ~FakeFileManager() {
    g_main_loop_quit(loop_);
    thread_.join();
    if (connection_) g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  bool owned() const { return owned_; }

  // The URIs of the first call, waiting up to five seconds for it.
  std::vector<std::string> wait_for_call() {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a call that came in earlier returns at once.
    // After the limit the list is returned empty, and the caller's comparison fails instead of
    // hanging.
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !uris_.empty(); });
    return uris_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self_ptr) {
    auto* self = static_cast<FakeFileManager*>(self_ptr);
    if (std::string_view(method) == "ShowItems") {
      GVariantIter* iter = nullptr;
      const gchar* startup = nullptr;
      const gchar* uri = nullptr;
      // "as" hands out an iterator that must be freed, while "&s" borrows from parameters. The
      // strings put into uris_ are copies and outlive the call.
      g_variant_get(parameters, "(as&s)", &iter, &startup);
      std::lock_guard lock(self->mutex_);
      while (g_variant_iter_loop(iter, "&s", &uri)) self->uris_.emplace_back(uri);
      g_variant_iter_free(iter);
      self->changed_.notify_all();
    }
    // The lock is released and the URIs are stored by now, so a caller holding the reply can rely
    // on the record. This call also takes over the invocation.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  bool owned_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> uris_;
};

// The bus is declared first and therefore destroyed last, after the file manager's connection is
// closed.
TEST(SystemDesktopTest, SelectedFileGoesToTheFileManagerOverDBus) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon is not available";
  FakeFileManager file_manager(bus.address());
  ASSERT_TRUE(file_manager.owned());

  auto dir = std::filesystem::temp_directory_path() / ("zarnix-desktop-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The name needs escaping in a URI: a raw # would begin a fragment, so "app setup #1.exe" must
  // arrive as "app%20setup%20%231.exe".
  auto file = dir / "app setup #1.exe";
  std::ofstream(file) << "x";

  ASSERT_TRUE(system_desktop()->show_path(file, true));
  EXPECT_EQ(file_manager.wait_for_call(),
            std::vector<std::string>{"file://" + dir.string() + "/app%20setup%20%231.exe"});
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zarnix::platform
