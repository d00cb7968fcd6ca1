// The window shell's plug-ins that pages reach by "plugin:<group>|<command>" keys.
#pragma once
#include <vector>

#include "shell/app.hpp"

namespace shell::plugins {
// Built-in groups: window, event, app, path, webview, resources, image, menu, tray.
std::vector<Plugin> core_plugins();
Plugin window();
Plugin event();
Plugin app();
Plugin path();
Plugin webview();
Plugin resources();
Plugin image();
Plugin menu();
Plugin tray();
// The URL opener: "open_url" within the "opener" scope, "reveal_item_in_dir".
Plugin opener();
// Desktop notifications over org.freedesktop.Notifications.
Plugin notification();
}  // namespace shell::plugins
