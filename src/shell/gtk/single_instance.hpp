// The single-instance claim on the session bus: the name "<identifier>.SingleInstance".
#pragma once
#include <memory>
#include <string_view>

#include "shell/single_instance.hpp"

namespace shell::gtk {
// Exports "ExecuteCallback" at the identifier's object path, then asks for the name without
// queueing: the first process gets it, later ones find it taken. No session bus: Alone.
std::shared_ptr<InstanceClaim> claim_instance(std::string_view identifier);
}  // namespace shell::gtk
