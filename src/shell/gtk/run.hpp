// The GTK/WebKit implementation of the window shell.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"

using WebKitWebContext = struct _WebKitWebContext;

namespace shell::gtk {
// Sees the shared web context before any view exists; benches add a bare scheme there.
using WebContextHook = std::function<void(WebKitWebContext*)>;

[[noreturn]] void run(Builder&& builder, ApplicationContext&& context,
                      std::vector<std::string> args);
[[noreturn]] void run(Builder&& builder, ApplicationContext&& context,
                      std::vector<std::string> args, WebContextHook on_web_context);
}  // namespace shell::gtk
