// The "app" group: who the application is; "webview" queries; and the groups with no meaning
// here (page-created menus and tray icons).
#include <cstdlib>

#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/shell_info.hpp"

namespace shell::plugins {
namespace {
// A group none of whose commands has a meaning here: each answers the same error.
Plugin unsupported_group(std::string name, std::string_view group, const std::string& error) {
  // `name` becomes the plug-in's name, such as "menu", while `group` is passed to
  // add_unsupported_rest as the command-group key, such as "core:menu".
  Plugin plugin;
  plugin.name = std::move(name);
  add_unsupported_rest(plugin, group, error);
  return plugin;
}
}  // namespace

Plugin app() {
  Plugin plugin;
  plugin.name = "app";
  add_sync(plugin, "version",
           [](App& app, const Invoke&) -> Reply { return app.context().version; });
  add_sync(plugin, "name",
           [](App& app, const Invoke&) -> Reply { return app.context().product_name; });
  add_sync(plugin, "identifier",
           [](App& app, const Invoke&) -> Reply { return app.context().identifier; });
  add_sync(plugin, kShellVersionCommand,
           [](App&, const Invoke&) -> Reply { return std::string(kShellVersion); });
  // The reply is "appimage" only for a set, non-empty APPIMAGE variable, and null in every other
  // case.
  add_sync(plugin, "bundle_type", [](App&, const Invoke&) -> Reply {
    const char* appimage = std::getenv("APPIMAGE");
    if (appimage && *appimage) return "appimage";
    return nullptr;
  });
  // Answers true unconditionally.
  add_sync(plugin, "supports_multiple_windows", [](App&, const Invoke&) -> Reply { return true; });
  const std::string mobile = "application listeners exist only on mobile systems";
  add_unsupported(plugin, "register_listener", mobile);
  add_unsupported(plugin, "remove_listener", mobile);
  return plugin;
}

Plugin webview() {
  Plugin plugin;
  plugin.name = "webview";
  // Lists one entry per window; label and windowLabel repeat the same window label. No windows
  // give [].
  add_sync(plugin, "get_all_webviews", [](App& app, const Invoke&) -> Reply {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& window : app.windows())
      list.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
    return list;
  });
  // Each window holds one web view that fills it.
  add_sync(plugin, "webview_position", [](App& app, const Invoke& call) -> Reply {
    // The call fails only when the caller's window cannot be found. Otherwise the position is
    // always {0, 0}.
    PELMORA_TRY(calling_window(app, call));
    return to_json(PhysicalPosition{0, 0});
  });
  add_sync(plugin, "webview_size", [](App& app, const Invoke& call) -> Reply {
    // Passes through the failure of either the window lookup or inner_size. On success the reply
    // is the window's inner size.
    auto window = PELMORA_TRY(calling_window(app, call));
    auto size = PELMORA_TRY(window->inner_size());
    return to_json(size);
  });
  add_unsupported(plugin, "internal_toggle_devtools", "developer tools are off in this build");
  return plugin;
}

Plugin menu() {
  // Every command of "core:menu" answers this one error, through unsupported_group.
  return unsupported_group("menu", "core:menu",
                           "menus created by the page are not available on this desktop");
}

Plugin tray() {
  // Likewise, every command of "core:tray" answers the tray error.
  return unsupported_group("tray", "core:tray",
                           "tray icons created by the page are not available on this desktop");
}

// The order of the groups is fixed here. Groups not defined in this file come from elsewhere in
// the plug-in namespace.
std::vector<Plugin> core_plugins() {
  return {window(), event(), app(), path(), webview(), resources(), image(), menu(), tray()};
}
}  // namespace shell::plugins
