// The tray icon, close to tray, window memory and the tray popup state.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/app.hpp"

namespace tray_menu {
struct Anchor {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Anchor&) const = default;
};

struct Rect {
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct State {
  std::optional<std::string> pending_open;
  std::optional<std::chrono::steady_clock::time_point> hidden_at;
  std::optional<nlohmann::json> status;
  std::optional<nlohmann::json> labels;
  uint64_t rev = 0;
  std::optional<Rect> last_rect;
  std::optional<Anchor> anchor;
  double menu_height = 0;
  double notice_height = 0;
  std::optional<std::string> view;
  std::optional<bool> launch_at_login;
};

// The tray popup state, behind one mutex.
struct TrayMenu {
  std::mutex mutex;
  State state;
};

struct Settings {
  bool close_to_tray = true;
  bool launch_at_login = false;
  bool launch_at_login_available = true;
};
nlohmann::json to_json(const Settings& settings);

Settings settings(shell::App& app);
common::Status set_setting(shell::App& app, std::string_view name, bool value);
nlohmann::json snapshot(shell::App& app);
void push(shell::App& app);
void hide(shell::App& app);
void open_target(shell::App& app, std::string_view target);
std::optional<Rect> position(shell::App& app, const Anchor& anchor, double height);
void apply(shell::Window& window, const std::optional<Rect>& last, const Rect& next);
}  // namespace tray_menu

namespace tray_menu::bench {
enum class Signal { Ready, Painted };
// Sends one message on that signal's channel in bench mode; otherwise nothing.
void signal(Signal which);
// Shows and focuses a bench popup window, else "bench only".
common::Status pelmora_tray_bench_show(shell::Window& window);
}  // namespace tray_menu::bench

namespace tray {
common::Status init(shell::App& app);
void remember_window(shell::App& app);
void show_main(shell::App& app);
void relabel(shell::App& app);
}  // namespace tray

namespace autostart {
// The launch-at-login plug-in (XDG autostart entry).
shell::Plugin plugin(std::vector<std::string> launch_args);
common::Status enable(shell::App& app);
common::Status disable(shell::App& app);
common::Result<bool> is_enabled(shell::App& app);
}  // namespace autostart
