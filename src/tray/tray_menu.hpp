// The tray popup: its state, the settings it shows, and where and when it opens.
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
