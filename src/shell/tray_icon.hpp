// The tray icon seam: an icon with a native menu, kept by id. Main thread only.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "shell/types.hpp"

namespace shell {
// One line of a tray menu: a text entry, or a separator when `separator` is set.
struct TrayMenuEntry {
  std::string id;
  std::string text;
  bool separator = false;
  std::function<void()> activate;
};

// A tray icon's place on the desktop; position and size are each physical or logical pixels.
struct TrayIconRect {
  double x = 0, y = 0;
  bool logical_position = false;
  double width = 0, height = 0;
  bool logical_size = false;
  bool operator==(const TrayIconRect&) const = default;
};

// What the pointer did on a tray icon, on desktops that report it.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState button_state = ButtonState::Up;
  PhysicalPosition position;  // the pointer
  TrayIconRect rect;          // the icon
};

struct TrayIconOptions {
  std::string id;
  std::filesystem::path icon;  // a PNG file that stays in place while the icon lives
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  std::function<void(const TrayIconEvent&)> on_event;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual common::Status set_menu(std::vector<TrayMenuEntry> menu) = 0;
  virtual common::Status set_icon(const std::filesystem::path& icon) = 0;
  // Where the desktop shows the icon; none when it does not say.
  virtual common::Result<std::optional<TrayIconRect>> rect() const = 0;
};

// Creates tray icons and finds them again by id; registered as managed state by the
// platform layer that can show them.
class TrayHost {
 public:
  virtual ~TrayHost() = default;
  virtual common::Result<std::shared_ptr<TrayIcon>> create(TrayIconOptions options) = 0;
  virtual std::shared_ptr<TrayIcon> icon(std::string_view id) const = 0;
};
}  // namespace shell
