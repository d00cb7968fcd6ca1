// Bringing the game window back to the front.
#include "tray/tray.hpp"

namespace tray {
void show_main(shell::App& app) {
  auto main = app.get_window("main");
  if (!main) return;
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
  (void)app.emit("pelmora-tray-shown", nullptr);
}
}  // namespace tray
