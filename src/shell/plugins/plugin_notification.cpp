// Desktop notifications through the session bus's notification service.
#include "shell/bridge/command_args.hpp"
#include "shell/dbus_call.hpp"
#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"

namespace shell::plugins {
namespace {
// Text fields of one notice; an empty string stands for a field that was not given.
struct Notice {
  std::string title, body, icon;
};

// The fields may come as {"options": {...}} or at the top level.
common::Result<Notice> notice_arg(const Invoke& call) {
  // Keys are read from "options" only when it is an object, otherwise from the top level, so
  // {"title": "Hi"} and {"options": {"title": "Hi"}} give the same notice.
  const nlohmann::json* fields = &call.args;
  if (auto it = call.args.find("options"); it != call.args.end() && it->is_object()) fields = &*it;
  // An absent field becomes "", while a field of the wrong type fails the whole call.
  auto text = [&](const char* key) -> common::Result<std::string> {
    auto value = PELMORA_TRY(optional_arg<std::string>(*fields, key, call.command));
    return value.value_or("");
  };
  auto title = PELMORA_TRY(text("title"));
  auto body = PELMORA_TRY(text("body"));
  auto icon = PELMORA_TRY(text("icon"));
  // Either a title or a body is enough; the call is rejected, against "title", only when both are
  // empty.
  if (title.empty() && body.empty())
    return common::fail(argument_error(call.command, "title", "missing required value"));
  return Notice{title, body, icon};
}

void notify(App& app, Invoke call, std::shared_ptr<Responder> responder) {
  auto notice = notice_arg(call);
  if (!notice) return responder->reject(notice.error());
  // product_name names the sender when set; otherwise the identifier is used.
  const std::string& app_name =
      app.context().product_name.empty() ? app.context().identifier : app.context().product_name;
  // The responder is answered only from the callback, once the bus call has finished, so the
  // command stays pending until then.
  notify_on_bus(app_name, notice->icon, notice->title, notice->body, 5000,
                [responder](common::Status shown) {
                  if (!shown)
                    responder->reject("failed to show the notification: " + shown.error());
                  else
                    responder->resolve(nullptr);
                });
}
}  // namespace

Plugin notification() {
  Plugin plugin;
  plugin.name = "notification";
  add_command(plugin, "notify", notify);
  // Both command names share one handler.
  add_command(plugin, "show", notify);
  // The desktop asks no permission of its own for notifications.
  add_sync(plugin, "is_permission_granted", [](App&, const Invoke&) -> Reply { return true; });
  add_sync(plugin, "request_permission", [](App&, const Invoke&) -> Reply { return "granted"; });
  add_sync(plugin, "permission_state", [](App&, const Invoke&) -> Reply { return "granted"; });
  add_sync(plugin, "check_permissions", [](App&, const Invoke&) -> Reply { return "granted"; });
  // The rest keeps channels and pending notices, which only mobile systems have.
  add_unsupported_rest(plugin, "notification",
                       "this notification operation exists only on mobile systems");
  return plugin;
}
}  // namespace shell::plugins
