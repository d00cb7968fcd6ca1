#include "core/run.hpp"

#include <string>
#include <utility>
#include <vector>

#include "context/catalog.hpp"
#include "context/context.hpp"
#include "core/bundle_store_start.hpp"
#include "core/commands.hpp"
#include "core/context_thread.hpp"
#include "core/crash.hpp"
#include "core/exit_rule.hpp"
#include "core/links.hpp"
#include "core/renderer.hpp"
#include "core/setup.hpp"
#include "pelmora/build_config.hpp"
#include "presence/presence.hpp"
#include "shell/fatal.hpp"
#include "shell/plugins/deep_link.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/single_instance.hpp"
#include "tray/autostart.hpp"
#include "tray/tray_menu.hpp"
#include "tray/window_memory.hpp"

namespace core {
namespace {
shell::ApplicationContext build_context() {
  auto catalog = context::embedded_catalog();
  auto built = build_on_context_thread(
      [&catalog] { return context::build_application_context(std::move(catalog)); });
  if (!built) {
    if (built.error().kind == ContextFailure::ThreadNotStarted) shell::fatal(built.error().message);
    exit_after_context_failure(built.error().message);
  }
  return std::move(*built);
}

}  // namespace

void run(shell::RunFunction run_app, shell::ClaimInstance claim_instance, int argc, char** argv,
         std::string_view crash_dsn) {
  // Start-up never unwinds out of here: a failure is fatal with status 101, never an abort.
  try {
    linux_webkit::apply();

    if (auto crash = crash::init(crash_dsn); !crash)
      shell::fatal("invalid value for DSN: " + crash.error());

    shell::ApplicationContext context = build_context();
    shell::Builder builder;

    for (shell::Plugin& plugin : shell::plugins::core_plugins()) builder.plugin(std::move(plugin));
    // Claimed and a later launch handed over before the store opens: a later launch must not
    // settle the running instance's executable swap nor move its bundle trial forward, and one
    // that gets the name after all opens the store as the first instance.
    auto instance = claim_instance(context.identifier);
    if (instance->role() == shell::InstanceClaim::Role::Later) {
      // Ends the process once handed over; the running instance's handle_second_start takes it.
      auto claimed = shell::single_instance::hand_over_or_claim(
          *instance, std::vector<std::string>(argv, argv + argc));
      if (!claimed) shell::fatal("error while building Pelmora: " + claimed.error());
    }
    builder.manage(open_bundle_store(context));
    builder.plugin(shell::single_instance::plugin(std::move(instance), &handle_second_start));
    builder.plugin(shell::deep_link::plugin());
    builder.plugin(shell::plugins::notification());
    builder.manage(std::make_shared<discord::Presence>(discord::Presence::start()));
    builder.manage(std::make_shared<tray_menu::TrayMenu>());
    builder.plugin(autostart::plugin({"--tray"}));
    builder.command_handler = command_handler();
    // Clicked links reach the opener through the page-side script every window of ours runs.
    builder.plugin(shell::plugins::opener());
    builder.setup = &setup_app;
    builder.on_event = &handle_run_event;

    run_app(std::move(builder), std::move(context), std::vector<std::string>(argv, argv + argc));
  } catch (const std::exception& e) {
    shell::fatal(std::string("error while starting Pelmora: ") + e.what());
  } catch (...) {
    shell::fatal("error while starting Pelmora");
  }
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
