/*
 * Creates the main game window from the context's compiled-in "main" definition. It is always
 * created hidden, with the launch and locale scripts added. It is then moved and sized by
 * choose_placement, using the preferences, every monitor's work area and a fallback area. It is
 * shown only if the definition asked for visibility and the launch did not ask for the tray. Every
 * placement call is best effort, so placement failures are ignored, while failures to create or
 * show the window are returned.
 */
#include "core/main_window.hpp"

#include <algorithm>

#include "core/launch_flags.hpp"

namespace window_mode {
namespace {
constexpr std::string_view kBestEffort =
    "placement is best effort: the window manager has the last word";
}  // namespace

std::vector<WorkArea> work_areas(const shell::App& app) {
  std::vector<WorkArea> areas;
  auto monitors = app.monitors();
  if (!monitors) return areas;
  for (const auto& monitor : *monitors) {
    // Monitors without a work area are skipped, so the list can be shorter than the monitor count.
    if (auto area = work_area(monitor)) areas.push_back(*area);
  }
  return areas;
}

std::optional<WorkArea> fallback_area(const shell::App& app) {
  std::optional<shell::Monitor> monitor;
  // Without a cursor position, or with no monitor under it, the primary monitor is used. With
  // neither, there is no fallback area.
  if (auto pointer = app.cursor_position())
    monitor = app.monitor_from_point(pointer->x, pointer->y);
  if (!monitor) monitor = app.primary_monitor();
  if (!monitor) return std::nullopt;
  return work_area(*monitor);
}

common::Result<std::shared_ptr<shell::Window>> create_main(shell::App& app, prefs::Prefs prefs) {
  const auto& windows = app.context().windows;
  auto found =
      std::ranges::find(windows, std::string_view("main"), &shell::WindowDefinition::label);
  if (found == windows.end()) return common::fail("window not found");
  shell::WindowDefinition definition = *found;

  const LaunchFlags flags = read_launch_flags(app.args());
  const bool show_when_created = definition.visible;
  // Creating it hidden keeps the move and resize below from being seen. The definition's
  // visibility is remembered for afterwards.
  definition.visible = false;
  definition.background = kBackground;
  definition.init_scripts.push_back(launch_record_script(flags.tray));
  // Pushed after the launch record, even when empty; locale_seed_script returns empty text without
  // a locale.
  definition.init_scripts.push_back(locale_seed_script(flags.locale));

  std::shared_ptr<shell::Window> window = PELMORA_TRY(app.create_window(definition));

  const std::vector<WorkArea> areas = work_areas(app);
  const auto placement = choose_placement(prefs.window, areas, fallback_area(app));
  // With no placement, the window keeps the geometry from its definition.
  if (placement) {
    // Moving before and after the resize keeps the window manager from shifting it.
    common::ignore(window->set_position(placement->position), kBestEffort);
    common::ignore(window->set_min_size(placement->min_size), kBestEffort);
    common::ignore(window->set_size(placement->size), kBestEffort);
    common::ignore(window->set_position(placement->position), kBestEffort);
    if (placement->maximize) common::ignore(window->maximize(), kBestEffort);
  }

  // A "--tray" launch stays hidden even when the definition is visible. A failure to show is
  // returned as the error, although the window already exists.
  if (show_when_created && !flags.tray) {
    PELMORA_TRY(window->show());
    common::ignore(window->set_focus(), "focus is the window manager's to grant");
  }
  return window;
}
}  // namespace window_mode
