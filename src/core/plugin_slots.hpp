// The link hooks that setup calls.
#pragma once
#include "shell/app.hpp"

namespace core::slots {
// Registers the link schemes of the plug-in settings with the desktop; a failure leaves the
// warning "Pelmora protocol registration unavailable" and nothing else.
void register_link_schemes(shell::App& app);
// Subscribes the link hand-off to links forwarded by the desktop.
void listen_for_links(shell::App& app);
}  // namespace core::slots
