#include "shell/dbus_call.hpp"

#include <memory>

namespace shell {
namespace {
using Done = std::function<void(common::Result<GVariant*>)>;

std::string take_error(GError* error) {
  if (!error) return "the call failed";
  g_dbus_error_strip_remote_error(error);
  std::string message = error->message;
  g_error_free(error);
  return message;
}
}  // namespace

void session_bus_call(const char* name, const char* path, const char* interface, const char* method,
                      GVariant* parameters, int timeout_ms, Done done) {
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
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> callback(static_cast<Done*>(data));
        GError* call_error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call_error);
        if (!reply) {
          (*callback)(common::fail(take_error(call_error)));
          return;
        }
        (*callback)(reply);
        g_variant_unref(reply);
      },
      new Done(std::move(done)));
  g_object_unref(bus);
}
}  // namespace shell
