/*
 * Checks the 32x32 RGBA window icon: transparent corners and an opaque center.
 */
#include "context/window_icon.hpp"

#include <gtest/gtest.h>

namespace {
TEST(WindowIcon, IsARoundOpaqueDiscWithTransparentCorners) {
  const auto& px = context::kWindowIconRgba;
  // Alpha is byte 3 of each 4-byte pixel, with rows in order; (16,16) reads index (16*32+16)*4+3 =
  // 2115.
  auto alpha = [&](int x, int y) { return px[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
}
}  // namespace
