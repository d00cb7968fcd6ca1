// Results that carry the system's own error text.
#pragma once
#include <expected>
#include <string>

namespace common {
template <typename T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}
}  // namespace common
