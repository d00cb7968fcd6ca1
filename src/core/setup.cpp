/*
 * Runs the shell's one-time setup in a fixed order: the preferences store is managed before the
 * main window is built from its contents, and the tray menu's login flag is filled in before bench
 * mode starts. Bench mode skips the main window.
 */
#include "core/setup.hpp"

#include <cstdlib>
#include <string_view>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "core/links.hpp"
#include "core/main_window.hpp"
#include "tray/autostart.hpp"
#include "tray/bench.hpp"
#include "tray/prefs.hpp"
#include "tray/tray_icon.hpp"
#include "tray/tray_menu.hpp"

namespace core {
bool tray_bench_mode(const char* value) {
  // A null value means the variable is unset; invalid UTF-8 also leaves bench mode off.
  return value != nullptr && common::utf8::valid(value);
}

common::Status setup_app(shell::App& app) {
  std::optional<std::filesystem::path> dir;
  if (auto config = app.app_config_dir()) dir = *config;
  app.manage(std::make_shared<prefs::Store>(prefs::Store::open(dir)));

  const bool bench = tray_bench_mode(std::getenv("PELMORA_TRAY_BENCH"));
  if (!bench) PELMORA_TRY(window_mode::create_main(app, app.state<prefs::Store>().get()));

  register_link_schemes(app);
  listen_for_links(app);

  // A missing tray icon is logged and setup continues.
  if (auto tray_icon = tray::init(app); !tray_icon)
    common::log::write("Pelmora tray icon unavailable: " + tray_icon.error());

  // A failed query counts as not enabled.
  const bool launch_at_login = autostart::is_enabled(app).value_or(false);
  {
    auto& menu = app.state<tray_menu::TrayMenu>();
    std::lock_guard lock(menu.mutex);
    menu.state.launch_at_login = launch_at_login;
  }

  if (bench) tray_menu::bench::start(app);
  return {};
}
}  // namespace core
