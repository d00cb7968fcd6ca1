// The game window "main": created hidden, given its scripts, placed, then shown.
#pragma once
#include <memory>
#include <vector>

#include "common/result.hpp"
#include "core/placement.hpp"
#include "shell/app.hpp"
#include "tray/prefs.hpp"

namespace window_mode {
// #051520, opaque: the window and its web view before the page paints.
inline constexpr shell::Rgba kBackground{5, 21, 32, 255};

// One work area per monitor the shell reports, in its order; none when it cannot list them.
std::vector<WorkArea> work_areas(const shell::App& app);

// The area for the default placement: the monitor under the pointer, else the primary one.
std::optional<WorkArea> fallback_area(const shell::App& app);

// Creates the main window from the compiled-in definition "main" and the preferences.
common::Result<std::shared_ptr<shell::Window>> create_main(shell::App& app, prefs::Prefs prefs);
}  // namespace window_mode
