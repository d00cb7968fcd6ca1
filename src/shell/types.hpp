// Plain geometry and window records shared by the window shell and its users.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell {
struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalRect bounds;     // whole monitor, physical pixels
  PhysicalRect work_area;  // without the desktop's panels, physical pixels
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// How a window is built. Sizes are logical pixels.
struct WindowDefinition {
  std::string label;
  std::string url;  // application page path ("launcher") or absolute URL
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  bool decorations = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  std::optional<Rgba> background;
  std::vector<std::string> init_scripts;  // run at document start, in order
};
}  // namespace shell
