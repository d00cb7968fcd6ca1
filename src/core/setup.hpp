// The setup step: preferences, the main window, links, the tray icon, launch at login.
#pragma once
#include "common/result.hpp"
#include "shell/app.hpp"

namespace core {
// "PELMORA_TRAY_BENCH" set to valid UTF-8 (the empty text included) selects tray bench mode.
bool tray_bench_mode(const char* value);

// Run once by the window shell when its loop is ready; an error is fatal.
common::Status setup_app(shell::App& app);
}  // namespace core
