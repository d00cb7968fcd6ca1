// GDK monitors as the shell's physical-pixel records.
#pragma once
#include <vector>

#include <gtk/gtk.h>

#include "shell/types.hpp"

namespace shell::gtk {
Monitor describe_monitor(GdkMonitor* monitor);
std::vector<Monitor> list_monitors(GdkDisplay* display);
}  // namespace shell::gtk
