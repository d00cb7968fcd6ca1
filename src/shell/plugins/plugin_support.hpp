// Helpers shared by the plug-ins: command registration, the target window, JSON shapes.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace shell::plugins {
using Reply = common::Result<nlohmann::json>;
using SyncBody = std::function<Reply(App&, const Invoke&)>;

// Registers "plugin:<plugin name>|<command>".
void add_command(Plugin& plugin, std::string_view command, CommandHandler handler);
// A body that answers at once on the delivering thread.
void add_sync(Plugin& plugin, std::string_view command, SyncBody body);
// A command with no meaning on this desktop: the permission check still comes first.
void add_unsupported(Plugin& plugin, std::string_view command, std::string error);
// The same for every command of the group's default set that has no handler yet.
void add_unsupported_rest(Plugin& plugin, std::string_view group, const std::string& error);

void send(Responder& responder, Reply reply);

// The calling window; a "label" argument must name it. "window not found" when it is gone.
common::Result<std::shared_ptr<Window>> calling_window(App& app, const Invoke& call);
// The definition the window was built from, when the context holds one for this label.
const WindowDefinition* definition_of(const App& app, std::string_view label);

nlohmann::json to_json(PhysicalPosition position);
nlohmann::json to_json(PhysicalSize size);
nlohmann::json to_json(const Monitor& monitor);
}  // namespace shell::plugins
