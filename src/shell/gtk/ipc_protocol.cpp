// Placeholder until the command bridge lands.
#include "shell/gtk/protocols.hpp"

namespace shell::gtk {
void register_ipc_protocol(WebKitWebContext*, ProtocolHost&) {}
}  // namespace shell::gtk
