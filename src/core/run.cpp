#include "core/run.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "context/catalog.hpp"
#include "context/context.hpp"
#include "core/commands.hpp"
#include "core/context_thread.hpp"
#include "core/crash.hpp"
#include "core/exit_rule.hpp"
#include "core/plugin_slots.hpp"
#include "core/renderer.hpp"
#include "core/setup.hpp"
#include "pelmora/build_config.hpp"
#include "presence/presence.hpp"
#include "shell/fatal.hpp"
#include "tray/tray.hpp"
#include "update/updates.hpp"

namespace core {
namespace {
// The context thread has already reported its own fatal error; nothing is cleaned up.
[[noreturn]] void context_failed(std::string_view why) {
  std::string line = "pelmora: the generated application context failed during creation";
  if (!why.empty()) line += ": " + std::string(why);
  line += '\n';
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(101);
}

shell::ApplicationContext build_context() {
  auto catalog = context::embedded_catalog();
  auto built = build_on_context_thread(
      [&catalog] { return context::build_application_context(std::move(catalog)); });
  if (!built) {
    if (built.error().kind == ContextFailure::ThreadNotStarted) shell::fatal(built.error().message);
    context_failed(built.error().message);
  }
  return std::move(*built);
}

// Settles the executable swap, opens the bundle store and puts the bundle provider in front
// of the embedded catalog.
std::shared_ptr<update::Updates> open_bundles(shell::ApplicationContext& context) {
  update::settle_shell(context.identifier);
  auto updates = std::make_shared<update::Updates>(update::Updates::open(context.identifier));
  std::unique_ptr<shell::AssetProvider> embedded =
      std::exchange(context.assets, std::make_unique<update::NoAssets>());
  updates->set_embedded_game(embedded && embedded->get("/play/index.html").has_value());
  context.assets = update::make_bundle_assets(std::move(embedded), updates);
  return updates;
}
}  // namespace

void run(shell::RunFunction run_app, int argc, char** argv) {
  linux_webkit::apply();

  if (auto crash = crash::init(build_config::kCrashDsn); !crash)
    shell::fatal("invalid value for DSN: " + crash.error());

  shell::ApplicationContext context = build_context();
  shell::Builder builder;

  builder.manage(open_bundles(context));
  builder.plugin(slots::single_instance());
  builder.plugin(slots::links());
  builder.plugin(slots::notifications());
  builder.manage(std::make_shared<discord::Presence>(discord::Presence::start()));
  builder.manage(std::make_shared<tray_menu::TrayMenu>());
  builder.plugin(autostart::plugin({"--tray"}));
  builder.command_handler = &dispatch_command;
  builder.plugin(slots::url_opener());
  builder.setup = &setup_app;
  builder.on_event = &handle_run_event;

  run_app(std::move(builder), std::move(context), std::vector<std::string>(argv, argv + argc));
  shell::fatal("event loop returned");
}

void handle_run_event(shell::App& app, shell::RunEvent& event) {
  switch (event.kind) {
    case shell::RunEvent::Kind::Exit:
      tray::remember_window(app);
      app.state<discord::Presence>().stop();
      break;
    case shell::RunEvent::Kind::ExitRequested:
      if (event.prevent && refuse_exit(event.code, app.get_window("main") != nullptr))
        *event.prevent = true;
      break;
    default:
      break;
  }
}

void pelmora_quit(shell::App& app) {
  tray::remember_window(app);
  app.exit(0);
}
}  // namespace core
