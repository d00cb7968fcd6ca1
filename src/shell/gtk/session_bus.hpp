// The session bus of the plug-ins' calls, on GDBus.
#pragma once
#include <memory>

#include "shell/dbus_call.hpp"

namespace shell::gtk {
std::unique_ptr<SessionBus> gio_session_bus();
}  // namespace shell::gtk
