// The URL opener: web and mail addresses to the desktop's opener, items to its file manager.
#include <glib.h>

#include <filesystem>

#include "shell/bridge/command_args.hpp"
#include "shell/dbus_call.hpp"
#include "shell/plugins/opener_scope.hpp"
#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"

namespace shell::plugins {
namespace {
// The argument vector goes to the program as it is: no shell ever sees the URL.
Status launch_opener(const std::string& url) {
  // G_SPAWN_SEARCH_PATH finds xdg-open through PATH. The call returns once the child is started
  // and its exit status is never checked, so only a failed start is reported.
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                     nullptr, nullptr, &error)) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    // The URL is included in the error text.
    return common::fail("failed to open url " + url + ": " + message);
  }
  return {};
}

// Collects "path" and then "paths" into one list in that order, so both may be given; e.g. path
// "/a" with paths ["/b"] gives two URIs.
common::Result<std::vector<std::string>> item_uris(const Invoke& call) {
  std::vector<std::string> paths;
  auto one = PELMORA_TRY(optional_arg<std::string>(call.args, "path", call.command));
  if (one) paths.push_back(*one);
  auto many = PELMORA_TRY(optional_arg<nlohmann::json>(call.args, "paths", call.command));
  if (many) {
    if (!many->is_array())
      return common::fail(argument_error(call.command, "paths", "expected a list of strings"));
    for (const auto& item : *many) {
      if (!item.is_string())
        return common::fail(argument_error(call.command, "paths", "expected a list of strings"));
      paths.push_back(item.get<std::string>());
    }
  }
  if (paths.empty())
    return common::fail(argument_error(call.command, "path", "missing required value"));
  std::vector<std::string> uris;
  for (const auto& path : paths) {
    std::error_code ec;
    // Each item must be absolute and exist. A relative path, a missing one or an error from exists
    // ends the call, naming the first path that failed.
    if (!std::filesystem::path(path).is_absolute() || !std::filesystem::exists(path, ec))
      return common::fail("no such item: " + path);
    // Turns the absolute path into a file URI; a null result is also reported as a missing item.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return common::fail("no such item: " + path);
    uris.emplace_back(uri);
    // The URI has been copied into the vector, so GLib's buffer can be freed.
    g_free(uri);
  }
  return uris;
}
}  // namespace

Plugin opener() {
  Plugin plugin;
  plugin.name = "opener";
  add_sync(plugin, "open_url", [](App& app, const Invoke& call) -> Reply {
    auto url = PELMORA_TRY(required_arg<std::string>(call.args, "url", call.command));
    auto with = PELMORA_TRY(optional_arg<std::string>(call.args, "with", call.command));
    ScopeValues scope;
    // Without an authority the scope stays default-constructed, and check_open_url decides what
    // that empty scope allows.
    if (const auto& authority = app.context().authority) scope = authority->plugin_scope("opener");
    std::optional<std::string_view> app_name;
    if (with) app_name = *with;
    // The scope check runs before anything is launched, so a refused URL never reaches xdg-open.
    // "with" is used only by the check; the launch ignores it.
    PELMORA_TRY(check_open_url(scope, url, app_name));
    PELMORA_TRY(launch_opener(url));
    return nullptr;
  });
  add_command(plugin, "reveal_item_in_dir",
              [](App&, Invoke call, std::shared_ptr<Responder> responder) {
                auto uris = item_uris(call);
                if (!uris) return responder->reject(uris.error());
                // The responder is answered from the bus callback, so the command stays pending
                // until that request succeeds or fails.
                show_items_on_bus(*uris, 5000, [responder](common::Status shown) {
                  if (!shown)
                    responder->reject("failed to reveal the item: " + shown.error());
                  else
                    responder->resolve(nullptr);
                });
              });
  return plugin;
}
}  // namespace shell::plugins
