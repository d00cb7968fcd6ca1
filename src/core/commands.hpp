// The page command table: the program's own 24 commands.
#pragma once
#include <memory>

#include "shell/app.hpp"

namespace core {
// Reads the call's inputs, applies the calling-window rule, runs the body and replies.
// False when no command has this name (nothing has been replied).
bool dispatch_command(shell::App& app, shell::Invoke call,
                      std::shared_ptr<shell::Responder> responder);

// `dispatch_command`, answering an unknown name with the window shell's unknown-command error.
shell::CommandHandler command_handler();
}  // namespace core
