// The tray icon and its native menu.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "shell/app.hpp"
#include "shell/tray_icon.hpp"
#include "tray/placement.hpp"

namespace tray {
common::Status init(shell::App& app);
void relabel(shell::App& app);

// The tray icon's place, when the desktop tells it (the indicator protocol never does).
std::optional<tray_menu::Anchor> icon_anchor(shell::App& app);
std::optional<tray_menu::Anchor> anchor_of(shell::App& app, const tray_menu::IconRect& rect);

// The native menu's lines, in order, with their current texts.
struct MenuLine {
  std::string id;  // empty for a separator
  std::string text;
};
std::vector<MenuLine> linux_menu(shell::App& app);

void handle_tray_menu(shell::App& app, std::string_view id);
// A left or right click on the icon opens or closes the tray popup next to it.
void handle_tray_click(
    shell::App& app, const shell::TrayIconEvent& event,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
}  // namespace tray
