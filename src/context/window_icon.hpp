// The default window icon: 32x32 RGBA pixels compiled into the executable.
#pragma once
#include <array>
#include <cstdint>

namespace context {
inline constexpr uint32_t kWindowIconSize = 32;
// 4,096 bytes, row by row, four bytes a pixel.
extern const std::array<unsigned char, kWindowIconSize * kWindowIconSize * 4> kWindowIconRgba;
}  // namespace context
