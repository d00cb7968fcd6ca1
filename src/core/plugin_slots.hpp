// Plug-ins and link hooks that start-up and setup register; their bodies come with their own work.
#pragma once
#include "common/result.hpp"
#include "shell/app.hpp"

namespace core::slots {
// Hands a second launch's command line and working directory to the running instance.
shell::Plugin single_instance();
// Links of the "pelmora" scheme: registration with the desktop and the open-link event.
shell::Plugin links();
// Desktop notifications for the page.
shell::Plugin notifications();
// Opens web addresses in the system's URL opener, links clicked on the page included.
shell::Plugin url_opener();

// Registers the link schemes of the plug-in settings with the desktop.
common::Status register_link_schemes(shell::App& app);
// Subscribes the link hand-off to links forwarded by the desktop.
void listen_for_links(shell::App& app);
}  // namespace core::slots
