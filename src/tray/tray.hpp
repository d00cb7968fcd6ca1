// The tray icon, close to tray, window memory and the tray popup state.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/app.hpp"
#include "tray/placement.hpp"

namespace tray_menu {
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

// The tray popup state, behind one mutex. C++ mutexes are never poisoned, so the
// poisoned-lock branches of the tray operations have no counterpart here.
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

// Compact JSON with non-ASCII text as UTF-8, as the page and the size limits see it.
std::string compact(const nlohmann::json& value);

// The targets the tray may ask the game page to open.
bool is_open_target(std::string_view target);

Settings settings(shell::App& app);
common::Status set_setting(shell::App& app, std::string_view name, bool value);
nlohmann::json snapshot(shell::App& app);
void push(shell::App& app);
void hide(shell::App& app);
void open_target(shell::App& app, std::string_view target);
std::optional<Rect> position(shell::App& app, const Anchor& anchor, double height);
void apply(shell::Window& window, const std::optional<Rect>& last, const Rect& next);
void open(shell::App& app, const Anchor& anchor, std::string_view view);
void toggle(shell::App& app, const Anchor& anchor,
            std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
void notice(shell::App& app);
// The stored translation of a tray menu text, else `fallback`.
std::string label(shell::App& app, std::string_view key, std::string_view fallback);
}  // namespace tray_menu

namespace tray_menu::bench {
enum class Signal { Ready, Painted };
// Sends one message on that signal's channel in bench mode; otherwise nothing.
void signal(Signal which);
// Shows and focuses a bench popup window, else "bench only".
common::Status pelmora_tray_bench_show(shell::Window& window);
}  // namespace tray_menu::bench

namespace tray {
// Set when the main window moved or was resized since its placement was last taken.
extern std::atomic<bool> MOVED;

common::Status init(shell::App& app);
void remember_window(shell::App& app);
void show_main(shell::App& app);
void relabel(shell::App& app);

// The tray icon's place; the indicator protocol never tells it, so there is none.
std::optional<tray_menu::Anchor> icon_anchor(shell::App& app);
std::optional<tray_menu::Anchor> anchor_of(shell::App& app, const tray_menu::IconRect& rect);

// The native menu's lines, in order, with their current texts.
struct MenuLine {
  std::string id;  // empty for a separator
  std::string text;
};
std::vector<MenuLine> linux_menu(shell::App& app);

void handle_tray_menu(shell::App& app, std::string_view id);
void handle_main_window_event(shell::App& app, shell::Window& main,
                              const shell::WindowEvent& event);
}  // namespace tray

namespace autostart {
// The launch-at-login plug-in (XDG autostart entry).
shell::Plugin plugin(std::vector<std::string> launch_args);
common::Status enable(shell::App& app);
common::Status disable(shell::App& app);
common::Result<bool> is_enabled(shell::App& app);
}  // namespace autostart
