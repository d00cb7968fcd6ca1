// A recording stand-in for the shell's tray host and its icons.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tray_icon.hpp"

namespace shell::testing {
class FakeTrayIcon : public TrayIcon {
 public:
  explicit FakeTrayIcon(TrayIconOptions o) : options(std::move(o)) {}
  common::Status set_menu(std::vector<TrayMenuEntry> menu) override {
    if (fail_set_menu) return common::fail("menu error");
    options.menu = std::move(menu);
    return {};
  }
  common::Status set_icon(const std::filesystem::path& icon) override {
    options.icon = icon;
    return {};
  }
  common::Result<std::optional<TrayIconRect>> rect() const override { return place; }
  // Delivers a pointer event as a desktop that reports them would.
  void fire(const TrayIconEvent& event) {
    if (options.on_event) options.on_event(event);
  }
  // Activates the entry with this id as a click on it would.
  bool click(std::string_view id) {
    for (auto& e : options.menu)
      if (e.id == id && e.activate) {
        e.activate();
        return true;
      }
    return false;
  }
  // The menu as shown: entry texts, "---" for separators.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto& e : options.menu) out.push_back(e.separator ? "---" : e.text);
    return out;
  }
  TrayIconOptions options;
  bool fail_set_menu = false;
  common::Result<std::optional<TrayIconRect>> place = std::nullopt;
};

class FakeTrayHost : public TrayHost {
 public:
  common::Result<std::shared_ptr<TrayIcon>> create(TrayIconOptions o) override {
    if (fail_create) return common::fail("no tray");
    auto icon = std::make_shared<FakeTrayIcon>(std::move(o));
    icons[icon->options.id] = icon;
    return icon;
  }
  std::shared_ptr<TrayIcon> icon(std::string_view id) const override {
    auto it = icons.find(std::string(id));
    return it == icons.end() ? nullptr : it->second;
  }
  std::map<std::string, std::shared_ptr<FakeTrayIcon>> icons;
  bool fail_create = false;
};
}  // namespace shell::testing
