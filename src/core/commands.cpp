/*
 * Routes a page call to one of the program's commands and sends exactly one reply through its
 * Responder. dispatch_command first matches the name, then sends one of three ways. The update and
 * sign-in commands run on the task pool, with their arguments moved into the task. Build info is
 * resolved as preformatted text. Every other command runs on the calling thread through run_sync.
 * Each body returns a Reply, and send turns it into either resolve_text with compact JSON or
 * reject with the error text.
 */
#include "core/commands.hpp"

#include <optional>
#include <string>

#include "core/build_info.hpp"
#include "core/command_names.hpp"
#include "core/maintenance.hpp"
#include "core/run.hpp"
#include "core/task_pool.hpp"
#include "presence/presence.hpp"
#include "shell/bridge/command_args.hpp"
#include "tray/bench.hpp"
#include "tray/tray_commands.hpp"
#include "tray/tray_menu.hpp"
#include "update/updates.hpp"

namespace core {
namespace {
// Ordered, so replies keep the member order their bodies give them.
using Reply = common::Result<nlohmann::ordered_json>;
using shell::optional_arg;
using shell::required_arg;

// Dumps compact JSON without ASCII escaping, replacing invalid UTF-8 rather than throwing. Any
// reply body can therefore be sent, whatever its strings hold.
void send(shell::Responder& responder, Reply reply) {
  if (reply)
    responder.resolve_text(reply->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  else
    responder.reject(std::move(reply.error()));
}

// Success becomes a JSON null reply, and a failed status becomes its error.
Reply status_reply(common::Status status) {
  if (!status) return common::fail(status.error());
  return nullptr;
}

// Context inputs come from the registry, never from the page's arguments.
template <typename T>
common::Result<std::shared_ptr<T>> state_input(shell::App& app, std::string_view argument,
                                               std::string_view command) {
  // Fails with the shell's missing-state error, naming the command and the argument, when nothing
  // of type T is registered. Otherwise it hands out the shared registered instance.
  if (!app.registry().has<T>()) return common::fail(shell::missing_state_error(command, argument));
  return app.shared_state<T>();
}

// The presence arguments follow the presence service's own forms; an absent key reads as null.
template <typename Parse>
auto presence_arg(const nlohmann::json& args, const char* key, std::string_view command,
                  Parse parse) -> decltype(parse(nlohmann::json())) {
  auto it = args.find(key);
  // An absent key is parsed as JSON null, so each parser decides whether absence is allowed. A
  // parse error is wrapped with the command and key names.
  auto parsed = parse(it == args.end() ? nlohmann::json() : *it);
  if (!parsed) return common::fail(shell::argument_error(command, key, parsed.error()));
  return parsed;
}

// The four commands that run as tasks; their inputs are read inside the task.
Reply update_bundle(shell::App& app, const nlohmann::json& args, std::string_view name) {
  auto updates = PELMORA_TRY(state_input<update::Updates>(app, "updates", name));
  // The arguments are only checked for type and presence here. The whole object is then passed on
  // unchanged, so the body reads them again itself.
  for (const char* key : {"version", "url", "signature"})
    PELMORA_TRY(required_arg<std::string>(args, key, name));
  // These keys may be absent, but when present they must be strings.
  for (const char* key : {"manifestUrl", "objects"})
    PELMORA_TRY(optional_arg<std::string>(args, key, name));
  return update::pelmora_update_bundle(app, updates, args);
}

Reply update_shell(shell::App& app, const nlohmann::json& args, std::string_view name) {
  auto updates = PELMORA_TRY(state_input<update::Updates>(app, "updates", name));
  for (const char* key : {"url", "signature"})
    PELMORA_TRY(required_arg<std::string>(args, key, name));
  return update::pelmora_update_shell(app, updates, args);
}

Reply apple_sign_in(const nlohmann::json& args, std::string_view name) {
  // The nonce is still checked, so a malformed call gets an argument error rather than
  // "unsupported". A well-formed call always fails with "unsupported".
  PELMORA_TRY(required_arg<std::string>(args, "nonce", name));
  return common::fail("unsupported");
}

Reply run_async(Command command, shell::App& app, const nlohmann::json& args,
                std::string_view name) {
  // Handles only the commands is_async accepts. GameCenterIdentity is among them but has no case
  // here, so it reaches the default and is answered "unsupported".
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

// The four commands that dispatch_command sends to spawn_task instead of run_sync.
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
      // The first maintenance flag on this process's command line becomes a string reply; without
      // one the reply is null.
      if (auto mode = maintenance::pelmora_maintenance_mode(app)) return std::string(*mode);
      return nullptr;
    case Command::PelmoraRepair:
      return status_reply(maintenance::pelmora_repair(app));
    case Command::PelmoraUninstall: {
      auto delete_data = PELMORA_TRY(required_arg<bool>(args, "deleteData", name));
      return status_reply(maintenance::pelmora_uninstall(app, delete_data));
    }
    case Command::PelmoraTrayReady:
      // The calling window's label must be "tray-menu"; any other caller is refused before the
      // bench signal or the snapshot.
      if (caller != "tray-menu") return common::fail("only the tray menu");
      tray_menu::bench::signal(tray_menu::bench::Signal::Ready);
      return tray_menu::snapshot(app);
    case Command::PelmoraTrayLayout: {
      auto menu = PELMORA_TRY(required_arg<double>(args, "menu", name));
      auto notice = PELMORA_TRY(required_arg<double>(args, "notice", name));
      return tray_menu::pelmora_tray_layout(app, caller, menu, notice);
    }
    case Command::PelmoraTrayAction: {
      auto action = PELMORA_TRY(required_arg<std::string>(args, "action", name));
      auto value = PELMORA_TRY(optional_arg<bool>(args, "value", name));
      return tray_menu::pelmora_tray_action(app, caller, action, value);
    }
    case Command::PelmoraTrayStatus: {
      auto status = PELMORA_TRY(required_arg<nlohmann::json>(args, "status", name));
      return tray_menu::pelmora_tray_status(app, caller, status);
    }
    case Command::PelmoraTrayLabels: {
      auto locale = PELMORA_TRY(required_arg<std::string>(args, "locale", name));
      auto labels = PELMORA_TRY(required_arg<nlohmann::json>(args, "labels", name));
      return tray_menu::pelmora_tray_labels(app, caller, locale, labels);
    }
    case Command::PelmoraTraySettings: {
      auto key = PELMORA_TRY(optional_arg<std::string>(args, "key", name));
      auto value = PELMORA_TRY(optional_arg<bool>(args, "value", name));
      return tray_menu::pelmora_tray_settings(app, caller, key, value);
    }
    case Command::PelmoraTrayTakeOpen:
      return tray_menu::pelmora_tray_take_open(app, caller);
    case Command::PelmoraTrayPainted:
      tray_menu::bench::signal(tray_menu::bench::Signal::Painted);
      return nullptr;
    case Command::PelmoraTrayBenchShow: {
      // The caller's label must name an existing window; otherwise the call fails before reaching
      // the bench.
      auto window = app.get_window(caller);
      if (!window) return common::fail("bench only");
      return status_reply(tray_menu::bench::pelmora_tray_bench_show(*window));
    }
    case Command::PelmoraUpdateInfo: {
      auto updates = PELMORA_TRY(state_input<update::Updates>(app, "updates", name));
      return update::update_info_json(update::update_info(*updates));
    }
    case Command::PelmoraUpdateReady: {
      auto updates = PELMORA_TRY(state_input<update::Updates>(app, "updates", name));
      update::pelmora_update_ready(*updates);
      return nullptr;
    }
    case Command::DiscordPresenceBegin: {
      auto presence = PELMORA_TRY(state_input<discord::Presence>(app, "state", name));
      auto generation = PELMORA_TRY(discord::discord_presence_begin(caller, *presence));
      return generation;
    }
    case Command::DiscordPresenceUpdate: {
      auto presence = PELMORA_TRY(state_input<discord::Presence>(app, "state", name));
      // This check exists because presence_arg reads an absent key as null. It makes "generation"
      // mandatory, while "payload" below may still be absent and reach parse_activity as null.
      PELMORA_TRY(required_arg<nlohmann::json>(args, "generation", name));
      auto generation =
          PELMORA_TRY(presence_arg(args, "generation", name, discord::parse_generation));
      auto activity = PELMORA_TRY(presence_arg(args, "payload", name, discord::parse_activity));
      return status_reply(
          discord::discord_presence_update(caller, *presence, generation, activity));
    }
    case Command::AppleSignInAvailable:
    case Command::GameCenterAvailable:
      // Both availability checks always answer false.
      return false;
    // The async commands and PelmoraBuildInfo also land here, but dispatch_command never routes
    // them into run_sync.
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
    // The task captures app by reference, so the App must outlive every spawned task. The shared
    // responder keeps the reply target alive until send runs.
    spawn_task([&app, command = *command, args = std::move(call.args), responder] {
      // The initial failure is only a placeholder that the try block overwrites. An escaping
      // std::exception becomes a rejection carrying its what() text.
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
  // Sent straight as text, so the build info's member order is kept.
  if (*command == Command::PelmoraBuildInfo) {
    responder->resolve_text(to_json_text(pelmora_build_info()));
    return true;
  }
  send(*responder, run_sync(*command, app, call));
  return true;
}

shell::CommandHandler command_handler() {
  return [](shell::App& app, shell::Invoke call, std::shared_ptr<shell::Responder> responder) {
    // The name is copied before call is moved into dispatch_command, so the unknown-command error
    // can still name it.
    std::string name = call.command;
    if (!dispatch_command(app, std::move(call), responder))
      responder->reject(shell::unknown_command_error(name));
  };
}
}  // namespace core
