#include "core/commands.hpp"

#include <optional>
#include <string>

#include "core/build_info.hpp"
#include "core/command_names.hpp"
#include "core/maintenance.hpp"
#include "core/run.hpp"
#include "core/task_pool.hpp"
#include "presence/presence.hpp"
#include "shell/command_args.hpp"
#include "tray/tray.hpp"
#include "tray/tray_commands.hpp"
#include "update/updates.hpp"

namespace core {
namespace {
// Ordered, so replies keep the member order their bodies give them.
using Reply = common::Result<nlohmann::ordered_json>;
using shell::optional_arg;
using shell::required_arg;

void send(shell::Responder& responder, Reply reply) {
  if (reply)
    responder.resolve_text(reply->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  else
    responder.reject(std::move(reply.error()));
}

Reply status_reply(common::Status status) {
  if (!status) return common::fail(status.error());
  return nullptr;
}

// Context inputs come from the registry, never from the page's arguments.
template <typename T>
common::Result<std::shared_ptr<T>> state_input(shell::App& app, std::string_view argument,
                                               std::string_view command) {
  if (!app.registry().has<T>()) return common::fail(shell::missing_state_error(command, argument));
  return app.shared_state<T>();
}

// The presence arguments follow the presence service's own forms; an absent key reads as null.
template <typename Parse>
auto presence_arg(const nlohmann::json& args, const char* key, std::string_view command,
                  Parse parse) -> decltype(parse(nlohmann::json())) {
  auto it = args.find(key);
  auto parsed = parse(it == args.end() ? nlohmann::json() : *it);
  if (!parsed) return common::fail(shell::argument_error(command, key, parsed.error()));
  return parsed;
}

// The four commands that run as tasks; their inputs are read inside the task.
Reply update_bundle(shell::App& app, const nlohmann::json& args, std::string_view name) {
  auto updates = state_input<update::Updates>(app, "updates", name);
  if (!updates) return common::fail(updates.error());
  for (const char* key : {"version", "url", "signature"})
    if (auto text = required_arg<std::string>(args, key, name); !text)
      return common::fail(text.error());
  for (const char* key : {"manifestUrl", "objects"})
    if (auto text = optional_arg<std::string>(args, key, name); !text)
      return common::fail(text.error());
  return update::pelmora_update_bundle(app, *updates, args);
}

Reply update_shell(shell::App& app, const nlohmann::json& args, std::string_view name) {
  auto updates = state_input<update::Updates>(app, "updates", name);
  if (!updates) return common::fail(updates.error());
  for (const char* key : {"url", "signature"})
    if (auto text = required_arg<std::string>(args, key, name); !text)
      return common::fail(text.error());
  return update::pelmora_update_shell(app, *updates, args);
}

Reply apple_sign_in(const nlohmann::json& args, std::string_view name) {
  if (auto nonce = required_arg<std::string>(args, "nonce", name); !nonce)
    return common::fail(nonce.error());
  return common::fail("unsupported");
}

Reply run_async(Command command, shell::App& app, const nlohmann::json& args,
                std::string_view name) {
  switch (command) {
    case Command::PelmoraUpdateBundle:
      return update_bundle(app, args, name);
    case Command::PelmoraUpdateShell:
      return update_shell(app, args, name);
    case Command::AppleSignIn:
      return apple_sign_in(args, name);
    default:
      return common::fail("unsupported");
  }
}

bool is_async(Command command) {
  return command == Command::PelmoraUpdateShell || command == Command::PelmoraUpdateBundle ||
         command == Command::AppleSignIn || command == Command::GameCenterIdentity;
}

// A synchronous command, on the thread that delivered the call. Build info is replied as text
// to keep its members in order, so it is handled by the caller.
Reply run_sync(Command command, shell::App& app, const shell::Invoke& call) {
  const std::string_view name = command_name(command);
  const nlohmann::json& args = call.args;
  const std::string& caller = call.window_label;
  switch (command) {
    case Command::PelmoraQuit:
      pelmora_quit(app);
      return nullptr;
    case Command::PelmoraMaintenanceMode:
      if (auto mode = maintenance::pelmora_maintenance_mode(app)) return std::string(*mode);
      return nullptr;
    case Command::PelmoraRepair:
      return status_reply(maintenance::pelmora_repair(app));
    case Command::PelmoraUninstall: {
      auto delete_data = required_arg<bool>(args, "deleteData", name);
      if (!delete_data) return common::fail(delete_data.error());
      return status_reply(maintenance::pelmora_uninstall(app, *delete_data));
    }
    case Command::PelmoraTrayReady:
      if (caller != "tray-menu") return common::fail("only the tray menu");
      tray_menu::bench::signal(tray_menu::bench::Signal::Ready);
      return tray_menu::snapshot(app);
    case Command::PelmoraTrayLayout: {
      auto menu = required_arg<double>(args, "menu", name);
      if (!menu) return common::fail(menu.error());
      auto notice = required_arg<double>(args, "notice", name);
      if (!notice) return common::fail(notice.error());
      return tray_menu::pelmora_tray_layout(app, caller, *menu, *notice);
    }
    case Command::PelmoraTrayAction: {
      auto action = required_arg<std::string>(args, "action", name);
      if (!action) return common::fail(action.error());
      auto value = optional_arg<bool>(args, "value", name);
      if (!value) return common::fail(value.error());
      return tray_menu::pelmora_tray_action(app, caller, *action, *value);
    }
    case Command::PelmoraTrayStatus: {
      auto status = required_arg<nlohmann::json>(args, "status", name);
      if (!status) return common::fail(status.error());
      return tray_menu::pelmora_tray_status(app, caller, *status);
    }
    case Command::PelmoraTrayLabels: {
      auto locale = required_arg<std::string>(args, "locale", name);
      if (!locale) return common::fail(locale.error());
      auto labels = required_arg<nlohmann::json>(args, "labels", name);
      if (!labels) return common::fail(labels.error());
      return tray_menu::pelmora_tray_labels(app, caller, *locale, *labels);
    }
    case Command::PelmoraTraySettings: {
      auto key = optional_arg<std::string>(args, "key", name);
      if (!key) return common::fail(key.error());
      auto value = optional_arg<bool>(args, "value", name);
      if (!value) return common::fail(value.error());
      return tray_menu::pelmora_tray_settings(app, caller, *key, *value);
    }
    case Command::PelmoraTrayTakeOpen:
      return tray_menu::pelmora_tray_take_open(app, caller);
    case Command::PelmoraTrayPainted:
      tray_menu::bench::signal(tray_menu::bench::Signal::Painted);
      return nullptr;
    case Command::PelmoraTrayBenchShow: {
      auto window = app.get_window(caller);
      if (!window) return common::fail("bench only");
      return status_reply(tray_menu::bench::pelmora_tray_bench_show(*window));
    }
    case Command::PelmoraUpdateInfo: {
      auto updates = state_input<update::Updates>(app, "updates", name);
      if (!updates) return common::fail(updates.error());
      return update::update_info_json(update::update_info(**updates));
    }
    case Command::PelmoraUpdateReady: {
      auto updates = state_input<update::Updates>(app, "updates", name);
      if (!updates) return common::fail(updates.error());
      update::pelmora_update_ready(**updates);
      return nullptr;
    }
    case Command::DiscordPresenceBegin: {
      auto presence = state_input<discord::Presence>(app, "state", name);
      if (!presence) return common::fail(presence.error());
      auto generation = discord::discord_presence_begin(caller, **presence);
      if (!generation) return common::fail(generation.error());
      return *generation;
    }
    case Command::DiscordPresenceUpdate: {
      auto presence = state_input<discord::Presence>(app, "state", name);
      if (!presence) return common::fail(presence.error());
      if (auto present = required_arg<nlohmann::json>(args, "generation", name); !present)
        return common::fail(present.error());
      auto generation = presence_arg(args, "generation", name, discord::parse_generation);
      if (!generation) return common::fail(generation.error());
      auto activity = presence_arg(args, "payload", name, discord::parse_activity);
      if (!activity) return common::fail(activity.error());
      return status_reply(
          discord::discord_presence_update(caller, **presence, *generation, *activity));
    }
    case Command::AppleSignInAvailable:
    case Command::GameCenterAvailable:
      return false;
    default:
      return common::fail("unsupported");
  }
}
}  // namespace

bool dispatch_command(shell::App& app, shell::Invoke call,
                      std::shared_ptr<shell::Responder> responder) {
  const auto command = match_command(call.command);
  if (!command) return false;
  if (is_async(*command)) {
    spawn_task([&app, command = *command, args = std::move(call.args), responder] {
      Reply reply = common::fail("unsupported");
      try {
        reply = run_async(command, app, args, command_name(command));
      } catch (const std::exception& error) {
        reply = common::fail(error.what());
      }
      send(*responder, std::move(reply));
    });
    return true;
  }
  if (*command == Command::PelmoraBuildInfo) {
    responder->resolve_text(to_json_text(pelmora_build_info()));
    return true;
  }
  send(*responder, run_sync(*command, app, call));
  return true;
}

shell::CommandHandler command_handler() {
  return [](shell::App& app, shell::Invoke call, std::shared_ptr<shell::Responder> responder) {
    std::string name = call.command;
    if (!dispatch_command(app, std::move(call), responder))
      responder->reject(shell::unknown_command_error(name));
  };
}
}  // namespace core
