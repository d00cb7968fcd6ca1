// Close to tray and the memory of the main window's placement.
#pragma once
#include <atomic>

#include "shell/app.hpp"

namespace tray {
// Set when the main window moved or was resized since its placement was last taken.
extern std::atomic<bool> MOVED;

void remember_window(shell::App& app);
void handle_main_window_event(shell::App& app, shell::Window& main,
                              const shell::WindowEvent& event);
}  // namespace tray
