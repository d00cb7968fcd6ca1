// The crash-report client's start: release name and report address.
#pragma once
#include <string_view>

#include "common/result.hpp"

namespace core::crash {
// "app@0.8.27", formatted once per process and kept until it ends.
std::string_view release();

// Starts the client for the report address (empty: no reports and no thread). From then on
// fatal errors, exceptions that escape a thread and fatal signals are reported. The error is
// the address parser's.
common::Status init(std::string_view dsn);

// A fatal error on the calling thread is reported without waiting for it to be sent: the
// context thread's failure ends the process at once.
void no_flush_on_this_thread();
}  // namespace core::crash
