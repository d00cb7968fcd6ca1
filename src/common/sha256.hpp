// SHA-256 digests of byte strings.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace common {
std::array<unsigned char, 32> sha256(std::string_view data);

// 64 lower-case hexadecimal digits, high digit of each byte first.
std::string sha256_hex(std::string_view data);
}  // namespace common
