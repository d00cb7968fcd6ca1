/*
 * Registration helpers for plug-in commands. add_command files a handler under a key built from
 * the plug-in's name and the command name. add_sync wraps a body that returns a Reply into such a
 * handler, which answers the responder at once, and add_unsupported_rest fills the rest of a
 * group's default command set with handlers that always fail. The other functions find the calling
 * window and its definition and shape positions, sizes and monitors as JSON. Keys use plugin.name,
 * so the name must be set before any command is added.
 */
#include "shell/plugins/plugin_support.hpp"

#include "shell/bridge/command_args.hpp"
#include "shell/plugins/plugin_commands.hpp"

namespace shell::plugins {
namespace {
std::string command_key(const Plugin& plugin, std::string_view command) {
  // The missing-argument error from required_arg passes through unchanged; only a name that is
  // present is then checked character by character.
  return "plugin:" + plugin.name + "|" + std::string(command);
}
}  // namespace

void add_command(Plugin& plugin, std::string_view command, CommandHandler handler) {
  // Registering the same command again replaces the earlier handler.
  plugin.commands[command_key(plugin, command)] = std::move(handler);
}

void send(Responder& responder, Reply reply) {
  // A success resolves with its JSON value, and a failure rejects with its error text.
  if (reply)
    responder.resolve(std::move(*reply));
  else
    responder.reject(std::move(reply.error()));
}

void add_sync(Plugin& plugin, std::string_view command, SyncBody body) {
  add_command(plugin, command,
              [body = std::move(body)](App& app, Invoke call, std::shared_ptr<Responder> r) {
                send(*r, body(app, call));
              });
}

void add_unsupported(Plugin& plugin, std::string_view command, std::string error) {
  add_sync(plugin, command, [error = std::move(error)](App&, const Invoke&) -> Reply {
    return common::fail(error);
  });
}

void add_unsupported_rest(Plugin& plugin, std::string_view group, const std::string& error) {
  // A command this plug-in already registered keeps its handler; only the missing ones get the
  // error.
  for (auto command : default_set_of(group)) {
    if (!plugin.commands.contains(command_key(plugin, command)))
      add_unsupported(plugin, command, error);
  }
}

common::Result<std::shared_ptr<Window>> calling_window(App& app, const Invoke& call) {
  auto label = PELMORA_TRY(optional_arg<std::string>(call.args, "label", call.command));
  // A label naming another window is refused, so a page acts only on its own window; with no label
  // the caller's window is used.
  if (label && *label != call.window_label)
    return common::fail("window " + *label + " is not the calling window");
  auto window = app.get_window(call.window_label);
  if (!window) return common::fail("window not found");
  return window;
}

const WindowDefinition* definition_of(const App& app, std::string_view label) {
  // Searches the configured windows in order; the first matching label wins, and a window absent
  // from the configuration gives nullptr.
  for (const auto& definition : app.context().windows)
    if (definition.label == label) return &definition;
  return nullptr;
}

nlohmann::json to_json(PhysicalPosition position) {
  return {{"x", position.x}, {"y", position.y}};
}

nlohmann::json to_json(PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}

nlohmann::json to_json(const Monitor& monitor) {
  return {{"name", monitor.name},
          {"position", to_json(monitor.bounds.position)},
          {"size", to_json(monitor.bounds.size)},
          {"workArea",
           {{"position", to_json(monitor.work_area.position)},
            {"size", to_json(monitor.work_area.size)}}},
          {"scaleFactor", monitor.scale_factor}};
}
}  // namespace shell::plugins
