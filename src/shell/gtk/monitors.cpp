/*
 * Turns GDK monitors into the shell's Monitor records, with geometry and work area in physical
 * pixels. describe_monitor reads one monitor's scale factor, converts both of its rectangles with
 * that factor, and list_monitors collects one record for each monitor of a display.
 */
#include "shell/gtk/monitors.hpp"

#include "shell/geometry.hpp"

namespace shell::gtk {
namespace {
// Converts each field with the monitor's integer scale: the origin through to_physical and the
// extent through to_physical_size.
PhysicalRect physical(const GdkRectangle& r, int scale) {
  return {{to_physical(r.x, scale), to_physical(r.y, scale)},
          {to_physical_size(r.width, scale), to_physical_size(r.height, scale)}};
}
}  // namespace

Monitor describe_monitor(GdkMonitor* monitor) {
  // GDK gives logical pixels; the shell speaks physical ones.
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, workarea;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &workarea);
  // GDK may have no model name; the record then holds an empty string.
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{model ? model : "", physical(geometry, scale), physical(workarea, scale),
                 double(scale)};
}

std::vector<Monitor> list_monitors(GdkDisplay* display) {
  std::vector<Monitor> monitors;
  // A null display gives an empty list rather than a crash.
  if (!display) return monitors;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(display, i))
      monitors.push_back(describe_monitor(m));
  return monitors;
}
}  // namespace shell::gtk
