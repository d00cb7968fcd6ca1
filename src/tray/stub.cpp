// Placeholder bodies until the tray lands.
#include "tray/tray.hpp"

namespace tray_menu {
// The settings replies use this shape, with the three flags under their JSON names.
nlohmann::json to_json(const Settings& s) {
  return {{"closeToTray", s.close_to_tray},
          {"launchAtLogin", s.launch_at_login},
          {"launchAtLoginAvailable", s.launch_at_login_available}};
}
// The defaults: close to tray on, launch at login off but marked available.
Settings settings(shell::App&) {
  return {};
}
// Every setting name is refused, and the message names it.
common::Status set_setting(shell::App&, std::string_view name, bool) {
  return common::fail("unknown setting " + std::string(name));
}
nlohmann::json snapshot(shell::App&) {
  return nlohmann::json::object();
}
void push(shell::App&) {}
void hide(shell::App&) {}
void open_target(shell::App&, std::string_view) {}
// No placement, so a layout report never moves the popup.
std::optional<Rect> position(shell::App&, const Anchor&, double) {
  return std::nullopt;
}
void apply(shell::Window&, const std::optional<Rect>&, const Rect&) {}
}  // namespace tray_menu

namespace tray_menu::bench {
void signal(Signal) {}
common::Status pelmora_tray_bench_show(shell::Window&) {
  return common::fail("bench only");
}
}  // namespace tray_menu::bench

namespace tray {
common::Status init(shell::App&) {
  return {};
}
void remember_window(shell::App&) {}
// The same sequence as in show_main.cpp, with every result discarded.
void show_main(shell::App& app) {
  if (auto w = app.get_window("main")) {
    (void)w->show();
    (void)w->unminimize();
    (void)w->set_focus();
    (void)app.emit("pelmora-tray-shown", nullptr);
  }
}
void relabel(shell::App&) {}
}  // namespace tray

namespace autostart {
// A plug-in that carries only its name; the launch arguments are ignored.
shell::Plugin plugin(std::vector<std::string>) {
  shell::Plugin p;
  p.name = "autostart";
  return p;
}
common::Status enable(shell::App&) {
  return common::fail("unsupported");
}
common::Status disable(shell::App&) {
  return common::fail("unsupported");
}
// Launch at login is always reported as off.
common::Result<bool> is_enabled(shell::App&) {
  return false;
}
}  // namespace autostart
