// The page command table: the program's own commands from the page.
#pragma once
#include <memory>

#include "shell/app.hpp"

namespace core {
// Replaces the window shell's default command handler.
void dispatch_command(shell::App& app, shell::Invoke invoke,
                      std::shared_ptr<shell::Responder> responder);
}  // namespace core
