// Bringing the game window back to the front.
#include "tray/show_main.hpp"

namespace tray {
namespace {
constexpr std::string_view kGone = "nothing to do for a window already gone";
}  // namespace

void show_main(shell::App& app) {
  auto main = app.get_window("main");
  if (!main) return;
  common::ignore(main->show(), kGone);
  common::ignore(main->unminimize(), kGone);
  common::ignore(main->set_focus(), kGone);
  common::ignore(app.emit("pelmora-tray-shown", nullptr),
                 "events are fire and forget: no window to receive one is no error");
}
}  // namespace tray
