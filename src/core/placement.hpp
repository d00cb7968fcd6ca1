// Where the main window goes: a saved placement restored on a work area, or the default one.
#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "shell/types.hpp"
#include "tray/prefs.hpp"

namespace window_mode {
// The usable area of one monitor, with the scale factor its sizes are measured in.
struct WorkArea {
  double scale = 1.0;
  shell::PhysicalRect rect;
  bool operator==(const WorkArea&) const = default;
};

struct Placement {
  shell::PhysicalPosition position;
  shell::PhysicalSize size;
  shell::PhysicalSize min_size;
  bool maximize = false;
  bool operator==(const Placement&) const = default;
};

// The monitor's work area, or none when it is 1 pixel wide or high or less.
std::optional<WorkArea> work_area(const shell::Monitor& monitor);

// The saved placement restored on the qualifying area with the largest overlap.
std::optional<Placement> restored_bounds(const prefs::SavedWindow& saved,
                                         std::span<const WorkArea> areas);

// The default size centred on one area; never maximized.
std::optional<Placement> default_placement(const WorkArea& area);

// The saved window, when it is big enough to count (both sides over 1 pixel).
std::optional<prefs::SavedWindow> usable_saved(const std::optional<prefs::SavedWindow>& saved);

// The whole choice: restore the saved placement on `areas`, else the default placement
// on `fallback` (the area under the pointer, or the primary monitor's).
std::optional<Placement> choose_placement(const std::optional<prefs::SavedWindow>& saved,
                                          std::span<const WorkArea> areas,
                                          const std::optional<WorkArea>& fallback);
}  // namespace window_mode
