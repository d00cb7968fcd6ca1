// The GTK/WebKit implementation of the window shell.
#pragma once
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell::gtk {
[[noreturn]] void run(Builder&& builder, ApplicationContext&& context,
                      std::vector<std::string> args);
}  // namespace shell::gtk
