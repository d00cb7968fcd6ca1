// The "app" group: who the application is; "webview" queries; and the groups with no meaning
// here (page-created menus and tray icons).
#include <cstdlib>

#include "shell/plugin_support.hpp"
#include "shell/plugins.hpp"
#include "shell/shell_info.hpp"

namespace shell::plugins {
// Answers identity queries from the application context. Each handler is synchronous and returns
// its Reply directly.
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
  // Reports "appimage" only when APPIMAGE is set to a non-empty text. Otherwise the reply is null.
  add_sync(plugin, "bundle_type", [](App&, const Invoke&) -> Reply {
    const char* appimage = std::getenv("APPIMAGE");
    if (appimage && *appimage) return "appimage";
    return nullptr;
  });
  // Always true, regardless of how many windows exist.
  add_sync(plugin, "supports_multiple_windows", [](App&, const Invoke&) -> Reply { return true; });
  // Both listener commands are registered to reject with this one text.
  const std::string mobile = "application listeners exist only on mobile systems";
  add_unsupported(plugin, "register_listener", mobile);
  add_unsupported(plugin, "remove_listener", mobile);
  return plugin;
}

Plugin webview() {
  Plugin plugin;
  plugin.name = "webview";
  // Gives one entry per window, with label and windowLabel equal because each window holds one
  // view. With no windows the reply is an empty array.
  add_sync(plugin, "get_all_webviews", [](App& app, const Invoke&) -> Reply {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& window : app.windows())
      list.push_back({{"label", window->label()}, {"windowLabel", window->label()}});
    return list;
  });
  // Each window holds one web view that fills it.
  add_sync(plugin, "webview_position", [](App& app, const Invoke& call) -> Reply {
    // Only the lookup's failure matters here; the window itself is discarded. When the lookup
    // succeeds, the answer is always the origin.
    PELMORA_TRY(calling_window(app, call));
    return to_json(PhysicalPosition{0, 0});
  });
  add_sync(plugin, "webview_size", [](App& app, const Invoke& call) -> Reply {
    // Either failure, an unknown caller or an unreadable size, is returned as the reply's error.
    // Otherwise the window's inner size is the view's size.
    auto window = PELMORA_TRY(calling_window(app, call));
    auto size = PELMORA_TRY(window->inner_size());
    return to_json(size);
  });
  // The command exists so that calls to it get this reason rather than succeeding.
  add_unsupported(plugin, "internal_toggle_devtools", "developer tools are off in this build");
  return plugin;
}

// Each listed command is registered to reject with the same message. None of them has a working
// handler.
Plugin menu() {
  Plugin plugin;
  plugin.name = "menu";
  for (const char* command : {"append",
                              "create_default",
                              "get",
                              "insert",
                              "is_checked",
                              "is_enabled",
                              "items",
                              "new",
                              "popup",
                              "prepend",
                              "remove",
                              "remove_at",
                              "set_accelerator",
                              "set_as_app_menu",
                              "set_as_help_menu_for_nsapp",
                              "set_as_window_menu",
                              "set_as_windows_menu_for_nsapp",
                              "set_checked",
                              "set_enabled",
                              "set_icon",
                              "set_text",
                              "text"})
    add_unsupported(plugin, command, "menus created by the page are not available on this desktop");
  return plugin;
}

// As with menu, every listed command rejects with one shared message.
Plugin tray() {
  Plugin plugin;
  plugin.name = "tray";
  for (const char* command :
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"})
    add_unsupported(plugin, command,
                    "tray icons created by the page are not available on this desktop");
  return plugin;
}

// The built-in groups handed to the application. window, event, path, resources and image are
// defined outside this file.
std::vector<Plugin> core_plugins() {
  return {window(), event(), app(), path(), webview(), resources(), image(), menu(), tray()};
}
}  // namespace shell::plugins
