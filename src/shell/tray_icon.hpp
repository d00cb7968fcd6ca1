// The tray icon seam: an icon with a native menu, kept by id. Main thread only.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace shell {
// One line of a tray menu: a text entry, or a separator when `separator` is set.
struct TrayMenuEntry {
  std::string id;
  std::string text;
  bool separator = false;
  std::function<void()> activate;
};

struct TrayIconOptions {
  std::string id;
  std::filesystem::path icon;  // a PNG file that stays in place while the icon lives
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual common::Status set_menu(std::vector<TrayMenuEntry> menu) = 0;
  virtual common::Status set_icon(const std::filesystem::path& icon) = 0;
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
