// Start-up and shutdown of the shell.
#pragma once
#include <string_view>

#include "pelmora/build_config.hpp"
#include "shell/app.hpp"
#include "shell/single_instance.hpp"

namespace core {
// Runs the whole start-up on the main thread; never returns. `claim_instance` is the platform's
// single-instance claim. Crash reports go to the build's report address unless a test build
// names another.
[[noreturn]] void run(shell::RunFunction run_app, shell::ClaimInstance claim_instance, int argc,
                      char** argv, std::string_view crash_dsn = build_config::kCrashDsn);

// The event-loop callback: saves the placement and stops presence on exit, and keeps
// the shell in the tray when it would end by itself while the main window exists.
void handle_run_event(shell::App& app, shell::RunEvent& event);

// Body of the page command `pelmora_quit`.
void pelmora_quit(shell::App& app);
}  // namespace core
