// Whether an exit request may end the event loop.
#pragma once
#include <optional>

namespace core {
// A request without a code while window "main" exists keeps the shell running in the tray.
inline bool refuse_exit(const std::optional<int>& code, bool main_window_exists) {
  return !code.has_value() && main_window_exists;
}
}  // namespace core
