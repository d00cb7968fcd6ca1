// Where the tray popup goes next to the tray icon, and which icon size suits a monitor.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "shell/tray_icon.hpp"
#include "shell/types.hpp"

namespace tray_menu {
// Physical pixels of the whole desktop.
struct Anchor {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Anchor&) const = default;
};
// The debug form used by the bench line: Anchor { x: 1700.0, y: 1050.0, w: 24.0, h: 24.0 }.
std::string debug_string(const Anchor& anchor);

// The popup's rectangle, physical pixels, as the window shell takes it.
using Rect = shell::PhysicalRect;

// One monitor: its rectangle, its work area and its scale factor.
struct Screen {
  double x = 0, y = 0, width = 0, height = 0;
  double work_x = 0, work_y = 0, work_width = 0, work_height = 0;
  double scale = 1;
};
Screen screen_of(const shell::Monitor& monitor);

// What the popup placement knows of the desktop at one moment.
struct Desktop {
  std::span<const Screen> screens;
  std::optional<shell::PhysicalPosition> cursor;
  std::optional<shell::Monitor> primary;
};

// An icon-sized square on the primary monitor's bottom edge, four icon widths from its right.
Anchor fallback_anchor(const shell::Monitor& primary);

// The popup rectangle for a view `height` logical pixels high; none when no screen holds it.
std::optional<Rect> place(const Desktop& desktop, const Anchor& anchor, double height);

// A rectangle as the window shell reports a tray icon's place.
using IconRect = shell::TrayIconRect;
// `primary_scale`: the primary monitor's scale factor, 1 when unknown.
std::optional<Anchor> anchor_from(const IconRect& rect, double primary_scale);
}  // namespace tray_menu

namespace tray {
// The tray image edge (16, 20, 24, 32, 40 or 48) for the primary monitor's scale factor.
uint32_t icon_size(std::optional<double> primary_scale);
}  // namespace tray
