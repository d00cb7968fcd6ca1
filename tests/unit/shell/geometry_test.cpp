/*
 * Tests the logical/physical pixel conversions and the lookup of the monitor that holds a point,
 * as tables that fix rounding, clamping and the handling of unusable scale factors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "shell/geometry.hpp"

namespace {
using shell::Monitor;

// Positions round half away from zero and clamp to the int32 range. Sizes round the same way but
// clamp to 0 below and to the uint32 maximum above. A zero, negative or NaN scale is treated as 1,
// e.g. 100 at -2.0 stays 100.
TEST(Geometry, LogicalToPhysicalRoundsHalfAwayFromZeroAndClamps) {
  struct Case {
    double logical, scale;
    int32_t position;
    uint32_t size;
  } cases[] = {
      {1440, 1.0, 1440, 1440},
      {1440, 2.0, 2880, 2880},
      {100.5, 1.0, 101, 101},
      {-100.5, 1.0, -101, 0},
      {101, 1.25, 126, 126},  // 126.25
      {103, 1.5, 155, 155},   // 154.5 rounds up
      {-103, 1.5, -155, 0},   // -154.5 rounds away from zero
      {100, 0.0, 100, 100},   // a scale of 0 counts as 1
      {100, -2.0, 100, 100},
      {100, std::numeric_limits<double>::quiet_NaN(), 100, 100},
      {1e12, 1.0, std::numeric_limits<int32_t>::max(), std::numeric_limits<uint32_t>::max()},
      {-1e12, 1.0, std::numeric_limits<int32_t>::min(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.logical << " at " << c.scale);
    EXPECT_EQ(shell::to_physical(c.logical, c.scale), c.position);
    EXPECT_EQ(shell::to_physical_size(c.logical, c.scale), c.size);
  }
}

// Division also rounds half away from zero: 1921 / 2 = 960.5 gives 961 and -1921 gives -961. Zero
// and infinite scales fall back to 1.
TEST(Geometry, PhysicalToLogicalDividesByTheScale) {
  struct Case {
    double physical, scale;
    int logical;
  } cases[] = {
      {2592, 2.0, 1296}, {1921, 2.0, 961}, {-1921, 2.0, -961},
      {125, 1.25, 100},  {100, 0.0, 100},  {100, INFINITY, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.physical << " at " << c.scale);
    EXPECT_EQ(shell::to_logical(c.physical, c.scale), c.logical);
  }
}

// The first rectangle's second pair acts as a size: the right monitor spans x from 1920 up to, but
// not including, 5760. y 1079 matches the left monitor even though its other rectangle ends at
// 1040. A point in neither span, such as one below the left monitor at x 1000, matches nothing.
TEST(Geometry, MonitorAtPointUsesBoundsWithExclusiveFarEdges) {
  std::vector<Monitor> monitors{
      {"left", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1.0},
      {"right", {{1920, 0}, {3840, 2160}}, {{1920, 0}, {3840, 2160}}, 2.0},
  };
  struct Case {
    double x, y;
    std::optional<std::size_t> index;
  } cases[] = {
      {0, 0, 0},
      {1919, 1079, 0},
      {1920, 0, 1},
      {1919.5, 10, 0},
      {5759, 2159, 1},
      {5760, 0, std::nullopt},
      {100, 1080, std::nullopt},
      {-1, 0, std::nullopt},
      {1000, 2000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(shell::monitor_at(monitors, c.x, c.y), c.index);
  }
  // An empty monitor list matches no point.
  EXPECT_EQ(shell::monitor_at({}, 0, 0), std::nullopt);
}
}  // namespace
