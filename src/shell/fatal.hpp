// Programming errors and failed start-up end the process with status 101.
#pragma once
#include <chrono>
#include <exception>
#include <functional>
#include <string_view>

namespace shell {
// A fatal error's report may hold up the exit this long; a second fatal error meanwhile waits
// as long for it.
inline constexpr std::chrono::milliseconds kFatalReportBound{2000};

// Writes one line to standard error, reports it as a crash and exits with status 101.
[[noreturn]] void fatal(std::string_view message);

// Called with the message before the process ends (the crash-report client hooks in here).
void set_fatal_hook(std::function<void(std::string_view)> hook);

// Reports the exception being handled, which escaped the work of the named thread; the
// thread's owner decides what happens next. Call it only inside a catch block.
void report_escaped_exception(std::string_view thread) noexcept;

// Receives those exceptions (the crash-report client hooks in here).
void set_escaped_exception_hook(std::function<void(std::string_view, std::exception_ptr)> hook);
}  // namespace shell
