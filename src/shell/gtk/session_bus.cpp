/*
 * Sends fire-and-forget calls over the D-Bus session bus through GIO, for desktop notifications
 * and for showing files in the file manager. Each GioSessionBus method builds its GVariant
 * arguments and passes them to session_bus_call. That function connects synchronously, starts an
 * asynchronous call, and reports the outcome through the BusDone callback exactly once: at once
 * when no bus can be reached, otherwise from GIO's reply callback.
 */
#include "shell/gtk/session_bus.hpp"

#include <gio/gio.h>

#include <memory>

#include "common/caught.hpp"

namespace shell::gtk {
namespace {
// Takes ownership of the error and frees it on return; a null error yields a generic message.
// Stripping removes the remote-error prefix GDBus adds, so only the service's own message remains.
std::string take_error(GError* error) {
  if (!error) return "the call failed";
  std::unique_ptr<GError, decltype(&g_error_free)> owned(error, g_error_free);
  g_dbus_error_strip_remote_error(error);
  return error->message;
}

// The floating `parameters` is consumed by g_dbus_connection_call; on the early failure it is sunk
// and released here instead, so it is not leaked.
void session_bus_call(const char* name, const char* path, const char* interface, const char* method,
                      GVariant* parameters, int timeout_ms, BusDone done) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    done(common::fail(take_error(error)));
    return;
  }
  g_dbus_connection_call(
      bus, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms,
      nullptr,
      // Called by GIO: what the reply's handling throws becomes the call's failure.
      +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        // Owns the heap copy of the callback, so it is freed after this single invocation whatever
        // the outcome.
        std::unique_ptr<BusDone> callback(static_cast<BusDone*>(data));
        GError* call_error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call_error);
        // The reply's contents are never used: only success or failure reaches the caller.
        if (reply) g_variant_unref(reply);
        common::finish_caught(*callback, [&]() -> common::Status {
          if (!reply) return common::fail(take_error(call_error));
          return {};
        });
      },
      new BusDone(std::move(done)));
  // Dropping our connection reference right after starting is fine, since the pending call keeps
  // its own reference to the source object.
  g_object_unref(bus);
}

class GioSessionBus final : public SessionBus {
 public:
  void notify(const std::string& app_name, const std::string& icon, const std::string& title,
              const std::string& body, int timeout_ms, BusDone done) override {
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // Notify arguments in order: app name, replaces-id 0 for a new notification, icon, summary,
    // body, no actions, no hints, and expire timeout -1 for the server's default. timeout_ms
    // bounds only the D-Bus call.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, icon.c_str(),
                                         title.c_str(), body.c_str(), &actions, &hints, -1);
    session_bus_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                     "org.freedesktop.Notifications", "Notify", parameters, timeout_ms,
                     std::move(done));
  }

  void show_items(const std::vector<std::string>& uris, int timeout_ms, BusDone done) override {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
    // ShowItems takes the URI list and a startup id, sent empty.
    session_bus_call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                     "org.freedesktop.FileManager1", "ShowItems",
                     g_variant_new("(ass)", &items, ""), timeout_ms, std::move(done));
  }
};
}  // namespace

std::unique_ptr<SessionBus> gio_session_bus() {
  return std::make_unique<GioSessionBus>();
}
}  // namespace shell::gtk
