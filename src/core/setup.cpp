#include "core/setup.hpp"

#include <cstdlib>
#include <string_view>

#include "common/log.hpp"
#include "core/main_window.hpp"
#include "core/plugin_slots.hpp"
#include "tray/prefs.hpp"
#include "tray/tray.hpp"

namespace core {
namespace {
bool valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > text.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    const bool overlong =
        (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}
}  // namespace

bool tray_bench_mode(const char* value) {
  return value != nullptr && valid_utf8(value);
}

common::Status setup_app(shell::App& app) {
  std::optional<std::filesystem::path> dir;
  if (auto config = app.app_config_dir()) dir = *config;
  app.manage(std::make_shared<prefs::Store>(prefs::Store::open(dir)));

  const bool bench = tray_bench_mode(std::getenv("PELMORA_TRAY_BENCH"));
  if (!bench) {
    auto window = window_mode::create_main(app, app.state<prefs::Store>().get());
    if (!window) return common::fail(window.error());
  }

  slots::register_link_schemes(app);
  slots::listen_for_links(app);

  if (auto tray_icon = tray::init(app); !tray_icon)
    common::log::write("Pelmora tray icon unavailable: " + tray_icon.error());

  const bool launch_at_login = autostart::is_enabled(app).value_or(false);
  {
    // C++ mutexes are never poisoned, so the launch-at-login state is always stored.
    auto& menu = app.state<tray_menu::TrayMenu>();
    std::lock_guard lock(menu.mutex);
    menu.state.launch_at_login = launch_at_login;
  }

  if (bench) slots::start_tray_bench(app);
  return {};
}
}  // namespace core
