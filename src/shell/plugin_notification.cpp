// Desktop notifications through the session bus's notification service.
#include "shell/command_args.hpp"
#include "shell/dbus_call.hpp"
#include "shell/plugin_support.hpp"
#include "shell/plugins.hpp"

namespace shell::plugins {
namespace {
// The texts of one notification. Any of them may be empty, but title and body are never both
// empty.
struct Notice {
  std::string title, body, icon;
};

// The fields may come as {"options": {...}} or at the top level.
common::Result<Notice> notice_arg(const Invoke& call) {
  // Fields are read from "options" only when it is an object. {"options":{"title":"Hi"}} reads
  // title "Hi", while {"title":"Hi","options":5} reads from the top level.
  const nlohmann::json* fields = &call.args;
  if (auto it = call.args.find("options"); it != call.args.end() && it->is_object()) fields = &*it;
  // An absent key becomes "". A value that is present but rejected by optional_arg passes its
  // error through.
  auto text = [&](const char* key) -> common::Result<std::string> {
    auto value = optional_arg<std::string>(*fields, key, call.command);
    if (!value) return common::fail(value.error());
    return value->value_or("");
  };
  auto title = text("title");
  if (!title) return common::fail(title.error());
  auto body = text("body");
  if (!body) return common::fail(body.error());
  auto icon = text("icon");
  if (!icon) return common::fail(icon.error());
  // At least one of title or body must have text. The error names "title" even when both are
  // missing.
  if (title->empty() && body->empty())
    return common::fail(argument_error(call.command, "title", "missing required value"));
  return Notice{*title, *body, *icon};
}

void notify(App& app, Invoke call, std::shared_ptr<Responder> responder) {
  auto notice = notice_arg(call);
  if (!notice) return responder->reject(notice.error());
  // Uses the product name, falling back to the identifier when it is empty.
  const std::string& app_name =
      app.context().product_name.empty() ? app.context().identifier : app.context().product_name;
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Fills the Notify arguments in order: application name, replaced id 0 (a new notice), icon,
  // summary, body, no actions, no hints, and expiry -1 (the server's default).
  GVariant* parameters =
      g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, notice->icon.c_str(),
                    notice->title.c_str(), notice->body.c_str(), &actions, &hints, -1);
  session_bus_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                   "org.freedesktop.Notifications", "Notify", parameters, 5000,
                   [responder](common::Result<GVariant*> reply) {
                     // The reply's content is not read. Success resolves with null, and failure
                     // rejects with the bus error appended.
                     if (!reply)
                       responder->reject("failed to show the notification: " + reply.error());
                     else
                       responder->resolve(nullptr);
                   });
}
}  // namespace

Plugin notification() {
  Plugin plugin;
  plugin.name = "notification";
  add_command(plugin, "notify", notify);
  // "show" and "notify" share one handler and accept the same arguments.
  add_command(plugin, "show", notify);
  // The desktop asks no permission of its own for notifications.
  add_sync(plugin, "is_permission_granted", [](App&, const Invoke&) -> Reply { return true; });
  add_sync(plugin, "request_permission", [](App&, const Invoke&) -> Reply { return "granted"; });
  add_sync(plugin, "permission_state", [](App&, const Invoke&) -> Reply { return "granted"; });
  add_sync(plugin, "check_permissions", [](App&, const Invoke&) -> Reply { return "granted"; });
  // These commands are registered so that each rejects with the mobile-only message.
  for (const char* command : {"batch", "cancel", "create_channel", "delete_channel", "get_active",
                              "get_pending", "list_channels", "register_action_types",
                              "register_listener", "remove_active", "remove_listener"})
    add_unsupported(plugin, command, "this notification operation exists only on mobile systems");
  return plugin;
}
}  // namespace shell::plugins
