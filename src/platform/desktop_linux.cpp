/*
 * Opens addresses through GIO's default handlers and shows items through the file manager's D-Bus
 * interface. show_path turns the path into a file URI, then either launches that URI or, when an
 * item is to be selected, first asks the session bus whether a file manager is there. If none
 * answers, it launches the containing folder instead. The bus checks block for a bounded time,
 * while the request to show an item is sent without waiting for its reply. The object keeps no
 * state between calls.
 */
#include "platform/desktop.h"

#include <gio/gio.h>

#include <memory>
#include <string_view>

namespace zarnix::platform {
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

template <class T>
struct GFree {
  void operator()(T* p) const { g_free(p); }
};

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

Result<void> launch_default(const char* uri) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &raw)) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    return fail(error ? error->message : "no default handler");
  }
  return {};
}

// The path is made absolute first because GLib refuses to build a URI from a relative one. The
// result is null when the conversion fails, so callers test it before use.
std::unique_ptr<gchar, GFree<gchar>> file_uri(const std::filesystem::path& path) {
  return std::unique_ptr<gchar, GFree<gchar>>(
      g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, nullptr));
}

// Whether a file manager answers on the session bus, running or startable.
bool file_manager_available(GDBusConnection* bus) {
  // The first question finds a running file manager, the second one that the bus can start on
  // demand. A yes to the first skips the second.
  for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
    bool has_owner = std::string_view(method) == "NameHasOwner";
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        has_owner ? g_variant_new("(s)", kFileManagerName) : nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    // A failed or timed-out call counts as no answer and the loop goes on. With 1000 ms for each
    // call, the two together wait about two seconds at worst.
    if (!reply) continue;
    bool found = false;
    if (has_owner) {
      gboolean owned = FALSE;
      g_variant_get(reply, "(b)", &owned);
      found = owned;
    } else {
      GVariantIter* names = nullptr;
      const gchar* name = nullptr;
      g_variant_get(reply, "(as)", &names);
      // "&s" borrows each string from the reply, so the names are not freed here and the reply
      // must outlive the loop. The iterator was allocated by g_variant_get and needs its own free.
      while (g_variant_iter_loop(names, "&s", &name))
        if (std::string_view(name) == kFileManagerName) found = true;
      g_variant_iter_free(names);
    }
    g_variant_unref(reply);
    if (found) return true;
  }
  return false;
}

class SystemDesktop final : public Desktop {
 public:
  Result<void> open_uri(const std::string& uri) override { return launch_default(uri.c_str()); }

  Result<void> show_path(const std::filesystem::path& path, bool select) override {
    auto uri = file_uri(path);
    if (!uri) return fail("invalid path");
    if (!select) return launch_default(uri.get());

    std::unique_ptr<GDBusConnection, GObjectUnref> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (bus && file_manager_available(bus.get())) {
      // "^as" reads a C array up to its null entry, so the terminator is required.
      const gchar* items[] = {uri.get(), nullptr};
      // Not waited for: the file manager may take a while to come up, and
      // the caller does not watch it.
      g_dbus_connection_call(bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName,
                             "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
      // The call above only queues the message. Flushing pushes it out before the connection
      // reference is dropped, which matters if the process ends soon after. Success from here on
      // means the request was handed over, not that a window appeared.
      g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
      return {};
    }
    // Without a file manager on the bus, show the containing folder.
    auto folder = file_uri(std::filesystem::absolute(path).parent_path());
    if (!folder) return fail("invalid path");
    return launch_default(folder.get());
  }
};

}  // namespace

std::shared_ptr<Desktop> system_desktop() { return std::make_shared<SystemDesktop>(); }

}  // namespace zarnix::platform
