// Standard base64 (RFC 4648 alphabet with "=" padding), strict on decoding.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace common::base64 {
std::string encode(std::string_view bytes);

// Accepts only the canonical encoding: no white space, padding exactly as `encode` writes
// it, and zero in the bits of the last character that belong to no byte.
std::optional<std::string> decode(std::string_view text);
}  // namespace common::base64
