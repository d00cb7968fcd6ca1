// The logging interface: warnings and progress lines go here. No sink is installed,
// so they are discarded unless a test installs one.
#pragma once
#include <functional>
#include <string_view>

namespace common::log {
using Sink = std::function<void(std::string_view)>;
void set_sink(Sink sink);
void write(std::string_view line);
}  // namespace common::log
