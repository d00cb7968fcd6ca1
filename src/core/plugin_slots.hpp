// Plug-ins and link hooks that start-up and setup register.
#pragma once
#include <memory>

#include "common/result.hpp"
#include "shell/app.hpp"
#include "shell/single_instance.hpp"

namespace core::slots {
// Hands a later launch to the running instance, whose `handle_second_start` takes it.
shell::Plugin single_instance(std::shared_ptr<shell::InstanceClaim> claim);
// Links of the "pelmora" scheme: registration with the desktop and the open-link event.
shell::Plugin links();
// Desktop notifications for the page.
shell::Plugin notifications();
// Opens web addresses in the system's URL opener, links clicked on the page included.
shell::Plugin url_opener();

// Registers the link schemes of the plug-in settings with the desktop; a failure leaves the
// warning "Pelmora protocol registration unavailable" and nothing else.
void register_link_schemes(shell::App& app);
// Subscribes the link hand-off to links forwarded by the desktop.
void listen_for_links(shell::App& app);
}  // namespace core::slots
