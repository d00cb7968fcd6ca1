// Programming errors and failed start-up end the process with status 101.
#pragma once
#include <functional>
#include <string_view>

namespace shell {
// Writes one line to standard error, reports it as a crash and exits with status 101.
[[noreturn]] void fatal(std::string_view message);

// Called with the message before the process ends (the crash-report client hooks in here).
void set_fatal_hook(std::function<void(std::string_view)> hook);
}  // namespace shell
