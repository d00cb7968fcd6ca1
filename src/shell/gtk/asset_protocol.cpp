// Placeholder until the asset protocol lands.
#include "shell/gtk/protocols.hpp"

namespace shell::gtk {
void register_asset_protocol(WebKitWebContext*, ProtocolHost&) {}
}  // namespace shell::gtk
