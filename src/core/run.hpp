// Start-up and shutdown of the shell.
#pragma once
#include "shell/app.hpp"

namespace core {
// Runs the whole start-up on the main thread; never returns.
[[noreturn]] void run(shell::RunFunction run_app, int argc, char** argv);
}  // namespace core
