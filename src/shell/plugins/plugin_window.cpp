// The "window" group: queries in physical pixels and the few operations a page may ask for.
#include "shell/bridge/command_args.hpp"
#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"

namespace shell::plugins {
namespace {
using WindowBody = std::function<Reply(App&, Window&, const Invoke&)>;

// Turns a window query result into a reply. Positions and sizes become {"x","y"} or
// {"width","height"} objects, any other type goes straight to nlohmann::json, and a failure keeps
// its error.
template <typename T>
Reply value_of(Result<T> result) {
  if (!result) return common::fail(result.error());
  if constexpr (std::is_same_v<T, PhysicalPosition> || std::is_same_v<T, PhysicalSize>)
    return to_json(*result);
  else
    return nlohmann::json(*result);
}

// A successful operation replies null; a failure keeps its error text.
Reply done(Status status) {
  if (!status) return common::fail(status.error());
  return nullptr;
}

// Every command added this way first resolves the calling window, so a "label" naming another
// window, or a window that is already gone, fails before the body runs.
void add_window(Plugin& plugin, std::string_view command, WindowBody body) {
  add_sync(plugin, command, [body = std::move(body)](App& app, const Invoke& call) -> Reply {
    auto window = PELMORA_TRY(calling_window(app, call));
    return body(app, *window, call);
  });
}

// Settings that no granted command changes: read from the window's definition.
void add_definition_flag(Plugin& plugin, std::string_view command, bool WindowDefinition::*flag) {
  // The flag is read through a member pointer from the window's definition; a window with no
  // definition reports the value of a default-constructed WindowDefinition.
  add_window(plugin, command, [flag](App& app, Window& window, const Invoke&) -> Reply {
    const WindowDefinition* definition = definition_of(app, window.label());
    return definition ? definition->*flag : WindowDefinition{}.*flag;
  });
}

// No monitor is not an error: the reply is null.
Reply monitor_reply(std::optional<Monitor> monitor) {
  if (!monitor) return nullptr;
  return to_json(*monitor);
}
}  // namespace

Plugin window() {
  Plugin plugin;
  plugin.name = "window";
  add_sync(plugin, "get_all_windows", [](App& app, const Invoke&) -> Reply {
    nlohmann::json labels = nlohmann::json::array();
    // Lists the labels of every window from app.windows(), in that order, not just the caller's.
    for (const auto& window : app.windows()) labels.push_back(window->label());
    return labels;
  });
  add_window(plugin, "scale_factor",
             [](App&, Window& w, const Invoke&) { return value_of(w.scale_factor()); });
  add_window(plugin, "inner_position",
             [](App&, Window& w, const Invoke&) { return value_of(w.inner_position()); });
  add_window(plugin, "outer_position",
             [](App&, Window& w, const Invoke&) { return value_of(w.outer_position()); });
  add_window(plugin, "inner_size",
             [](App&, Window& w, const Invoke&) { return value_of(w.inner_size()); });
  add_window(plugin, "outer_size",
             [](App&, Window& w, const Invoke&) { return value_of(w.outer_size()); });
  add_window(plugin, "is_fullscreen",
             [](App&, Window& w, const Invoke&) { return value_of(w.is_fullscreen()); });
  add_window(plugin, "is_minimized",
             [](App&, Window& w, const Invoke&) { return value_of(w.is_minimized()); });
  add_window(plugin, "is_maximized",
             [](App&, Window& w, const Invoke&) { return value_of(w.is_maximized()); });
  add_window(plugin, "is_focused",
             [](App&, Window& w, const Invoke&) { return value_of(w.is_focused()); });
  add_window(plugin, "is_visible",
             [](App&, Window& w, const Invoke&) { return value_of(w.is_visible()); });
  add_window(plugin, "title", [](App&, Window& w, const Invoke&) { return value_of(w.title()); });
  // Always true; the window is never queried.
  add_window(plugin, "is_enabled", [](App&, Window&, const Invoke&) -> Reply { return true; });
  add_definition_flag(plugin, "is_decorated", &WindowDefinition::decorations);
  add_definition_flag(plugin, "is_resizable", &WindowDefinition::resizable);
  add_definition_flag(plugin, "is_maximizable", &WindowDefinition::maximizable);
  add_definition_flag(plugin, "is_minimizable", &WindowDefinition::minimizable);
  add_definition_flag(plugin, "is_closable", &WindowDefinition::closable);
  add_definition_flag(plugin, "is_always_on_top", &WindowDefinition::always_on_top);
  add_window(plugin, "current_monitor", [](App&, Window& w, const Invoke&) -> Reply {
    // An error from the query fails the call, while a window with no monitor found replies null.
    auto monitor = PELMORA_TRY(w.current_monitor());
    return monitor_reply(monitor);
  });
  add_sync(plugin, "primary_monitor",
           [](App& app, const Invoke&) { return monitor_reply(app.primary_monitor()); });
  add_sync(plugin, "available_monitors", [](App& app, const Invoke&) -> Reply {
    auto monitors = PELMORA_TRY(app.monitors());
    nlohmann::json list = nlohmann::json::array();
    for (const auto& monitor : monitors) list.push_back(to_json(monitor));
    return list;
  });
  add_sync(plugin, "monitor_from_point", [](App& app, const Invoke& call) -> Reply {
    // The coordinates are read as doubles and passed on as given.
    auto x = PELMORA_TRY(required_arg<double>(call.args, "x", call.command));
    auto y = PELMORA_TRY(required_arg<double>(call.args, "y", call.command));
    return monitor_reply(app.monitor_from_point(x, y));
  });
  add_sync(plugin, "cursor_position",
           [](App& app, const Invoke&) { return value_of(app.cursor_position()); });
  // The desktop's colour scheme is not known to the window: no preference.
  add_window(plugin, "theme", [](App&, Window&, const Invoke&) -> Reply { return nullptr; });
  // These commands fail on every call, with the given message as the error.
  add_unsupported(plugin, "activity_name", "activities exist only on mobile systems");
  add_unsupported(plugin, "scene_identifier", "scenes exist only on mobile systems");

  add_window(plugin, "minimize", [](App&, Window& w, const Invoke&) { return done(w.minimize()); });
  add_window(plugin, "close", [](App&, Window& w, const Invoke&) { return done(w.close()); });
  add_window(plugin, "start_dragging",
             [](App&, Window& w, const Invoke&) { return done(w.start_dragging()); });
  add_window(plugin, "set_fullscreen", [](App&, Window& w, const Invoke& call) -> Reply {
    auto value = PELMORA_TRY(required_arg<bool>(call.args, "value", call.command));
    return done(w.set_fullscreen(value));
  });
  // Reads the current state and calls the opposite operation; a failed is_maximized query rejects
  // the call without changing the window.
  auto toggle = [](App&, Window& w, const Invoke&) -> Reply {
    auto maximized = PELMORA_TRY(w.is_maximized());
    return done(maximized ? w.unmaximize() : w.maximize());
  };
  add_window(plugin, "toggle_maximize", toggle);
  // The title bar's double click: only for a window that may be resized and maximized.
  add_window(plugin, "internal_toggle_maximize",
             [toggle](App& app, Window& w, const Invoke& call) -> Reply {
               const WindowDefinition* definition = definition_of(app, w.label());
               // A window with no definition is still toggled. A defined window that is not both
               // resizable and maximizable replies null and stays as it is.
               if (definition && !(definition->resizable && definition->maximizable))
                 return nullptr;
               // Goes through the same toggle as toggle_maximize, which is captured by copy.
               return toggle(app, w, call);
             });
  return plugin;
}
}  // namespace shell::plugins
