// Bringing the game window back to the front.
#pragma once
#include "shell/app.hpp"

namespace tray {
void show_main(shell::App& app);
}  // namespace tray
