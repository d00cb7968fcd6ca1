// The "event" group: page listeners are kept by the page; events go out through the shell.
#include <atomic>

#include "shell/bridge/command_args.hpp"
#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"

namespace shell::plugins {
namespace {
// Event names: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name) {
  // An empty name is refused here because the loop below would accept it, since no character would
  // fail.
  if (name.empty()) return false;
  for (char c : name) {
    // Each byte is checked against ASCII ranges, so any byte of a multi-byte UTF-8 character
    // fails; e.g. "app:ready/1" passes and "app ready" fails on the space.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

common::Result<std::string> event_arg(const Invoke& call) {
  auto event = required_arg<std::string>(call.args, "event", call.command);
  if (!event) return event;
  if (!valid_event_name(*event))
    return common::fail(argument_error(call.command, "event",
                                       "only letters, digits, '-', '/', ':' and '_' are allowed"));
  return event;
}

// Turns a Status into a reply: success becomes JSON null, and a failure keeps its error text.
Reply done(Status status) {
  if (!status) return common::fail(status.error());
  return nullptr;
}
}  // namespace

Plugin event() {
  Plugin plugin;
  plugin.name = "event";
  add_sync(plugin, "listen", [](App&, const Invoke& call) -> Reply {
    // Ids are process-wide, start at 1 and grow by one for each accepted listen. The atomic
    // increment keeps two concurrent calls from getting the same id, and a rejected name returns
    // before the increment, so it uses up no id.
    static std::atomic<uint64_t> next_id{1};
    PELMORA_TRY(event_arg(call));
    return next_id++;
  });
  add_sync(plugin, "unlisten", [](App&, const Invoke& call) -> Reply {
    // Only the name is validated: listen stores nothing, so there is nothing to remove and the
    // reply is null.
    PELMORA_TRY(event_arg(call));
    return nullptr;
  });
  add_sync(plugin, "emit", [](App& app, const Invoke& call) -> Reply {
    auto event = PELMORA_TRY(event_arg(call));
    // A missing payload goes out as JSON null.
    auto payload = PELMORA_TRY(optional_arg<nlohmann::json>(call.args, "payload", call.command));
    return done(app.emit(event, payload.value_or(nullptr)));
  });
  add_sync(plugin, "emit_to", [](App& app, const Invoke& call) -> Reply {
    auto event = PELMORA_TRY(event_arg(call));
    auto target = PELMORA_TRY(required_arg<nlohmann::json>(call.args, "target", call.command));
    std::string label;
    // The target may be a bare label string or an object with a string "label" field, e.g. "main"
    // or {"label": "main"}. Anything else is rejected before the payload is read.
    if (target.is_string())
      label = target.get<std::string>();
    else if (target.is_object() && target.contains("label") && target["label"].is_string())
      label = target["label"].get<std::string>();
    else
      return common::fail(argument_error(call.command, "target", "expected a window label"));
    auto payload = PELMORA_TRY(optional_arg<nlohmann::json>(call.args, "payload", call.command));
    return done(app.emit_to(label, event, payload.value_or(nullptr)));
  });
  return plugin;
}
}  // namespace shell::plugins
