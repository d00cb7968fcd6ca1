/*
 * Tests how the main window's placement is chosen from monitor work areas and an optional saved
 * window. choose_placement keeps the saved window when it overlaps some area enough and otherwise
 * uses the default placement on the pointer's area. A result holds a position, a size, a minimum
 * size and a maximize flag, with pixel amounts multiplied by the area's scale. work_area turns a
 * shell monitor into a WorkArea and drops unusable ones.
 */
#include "core/placement.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "support/case_name.hpp"

namespace {
using prefs::SavedWindow;
using test_support::PrintTo;
using window_mode::Placement;
using window_mode::WorkArea;

// The WorkArea fields run scale, x, y, width, height, as the work_area test below confirms.
constexpr WorkArea kFullHd{1.0, 0, 0, 1920, 1080};
constexpr WorkArea kFullHdRight{1.0, 1920, 0, 1920, 1080};

Placement at(int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t min_w, uint32_t min_h,
             bool maximize = false) {
  return Placement{{x, y}, {w, h}, {min_w, min_h}, maximize};
}

struct Case {
  const char* name;
  std::vector<WorkArea> areas;
  std::optional<SavedWindow> saved;
  std::optional<WorkArea> pointer_area;  // the default placement's area
  std::optional<Placement> expected;
};

class ChoosePlacement : public testing::TestWithParam<Case> {};

// Reading the saved cases: 120 pixels of overlap (1920-1800) falls back to the default. Among
// qualifying areas, the larger overlap wins and a tie goes to the later area. The window is then
// pulled inside (1920-1000 = 920, 1080-700 = 380), cut to the area when larger, and raised to the
// minimum (800x500 becomes 960x620). A width of 1 or a height of 0 is ignored, 8 pixels above the
// area is tolerated but 9 is not, and maximize survives only on a restored window.
TEST_P(ChoosePlacement, GivesTheWorkedResult) {
  const Case& c = GetParam();
  EXPECT_EQ(window_mode::choose_placement(c.saved, c.areas, c.pointer_area), c.expected);
}

const WorkArea kTaskbarTop{1.0, 0, 48, 1920, 1032};
const WorkArea kHiDpi{2.0, 0, 0, 3840, 2160};
const WorkArea kSmallLaptop{1.0, 0, 40, 1366, 728};
const WorkArea kTiny{1.0, 0, 0, 1000, 700};

// Defaults centre within the area, including its y offset. Below a 48-pixel panel, (1920-1238)/2 =
// 341 and 48+(1032-774)/2 = 177. At scale 2 every number doubles. The tiny area keeps its full
// width and centres 640 in 700 at y 30.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ChoosePlacement,
    testing::Values(
        Case{"DefaultFullHd", {kFullHd}, std::nullopt, kFullHd, at(312, 135, 1296, 810, 960, 620)},
        Case{"DefaultBelowTopPanel",
             {kTaskbarTop},
             std::nullopt,
             kTaskbarTop,
             at(341, 177, 1238, 774, 960, 620)},
        Case{"DefaultScale2", {kHiDpi}, std::nullopt, kHiDpi, at(624, 270, 2592, 1620, 1920, 1240)},
        Case{"DefaultSmallLaptop",
             {kSmallLaptop},
             std::nullopt,
             kSmallLaptop,
             at(171, 84, 1024, 640, 960, 620)},
        Case{"DefaultTinyArea", {kTiny}, std::nullopt, kTiny, at(0, 30, 1000, 640, 900, 620)},
        Case{"SavedTooSmallIsEnlarged",
             {kFullHd},
             SavedWindow{100, 50, 800, 500, false},
             kFullHd,
             at(100, 50, 960, 620, 960, 620)},
        Case{"SavedMostlyOffAreaFallsBackToDefault",
             {kFullHd},
             SavedWindow{1800, 100, 1200, 800, false},
             kFullHd,
             at(312, 135, 1296, 810, 960, 620)},
        Case{"RestoredOnTheAreaWithMoreOverlap",
             {kFullHd, kFullHdRight},
             SavedWindow{1800, 100, 1200, 800, false},
             kFullHd,
             at(1920, 100, 1200, 800, 960, 620)},
        Case{"EqualOverlapLaterAreaWins",
             {kFullHd, kFullHdRight},
             SavedWindow{1720, 100, 400, 700, false},
             kFullHd,
             at(1920, 100, 960, 700, 960, 620)},
        Case{"EightAboveIsRestoredAndMaximized",
             {kFullHd},
             SavedWindow{0, -8, 1000, 700, true},
             kFullHd,
             at(0, 0, 1000, 700, 960, 620, true)},
        Case{"NineAboveIsNotRestored",
             {kFullHd},
             SavedWindow{0, -9, 1000, 700, false},
             kFullHd,
             at(312, 135, 1296, 810, 960, 620)},
        Case{"SavedWidthOneIgnored",
             {kFullHd},
             SavedWindow{100, 50, 1, 700, false},
             kFullHd,
             at(312, 135, 1296, 810, 960, 620)},
        Case{"SavedHeightZeroIgnored",
             {kFullHd},
             SavedWindow{100, 50, 1000, 0, false},
             kFullHd,
             at(312, 135, 1296, 810, 960, 620)},
        Case{"SavedLargerThanAreaIsCutAndPulledIn",
             {kFullHd},
             SavedWindow{-100, 20, 2500, 1500, false},
             kFullHd,
             at(0, 0, 1920, 1080, 960, 620)},
        Case{"SavedPartlyOffIsPulledInside",
             {kFullHd},
             SavedWindow{1500, 600, 1000, 700, false},
             kFullHd,
             at(920, 380, 1000, 700, 960, 620)},
        Case{"NoMonitorsNoPlacement",
             {},
             SavedWindow{100, 50, 1000, 700, false},
             std::nullopt,
             std::nullopt},
        Case{"MaximizedNeverFromDefault",
             {kFullHd},
             SavedWindow{5000, 50, 1000, 700, true},
             kFullHd,
             at(312, 135, 1296, 810, 960, 620)}),
    test_support::CaseName());

// Zero, negative, infinite and NaN scales all give the scale-1 results for both the default and
// the restored placement.
TEST(EffectiveScale, UnusableScalesCountAsOne) {
  for (double scale : {0.0, -2.0, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
    WorkArea area = kFullHd;
    area.scale = scale;
    EXPECT_EQ(window_mode::default_placement(area), at(312, 135, 1296, 810, 960, 620)) << scale;
    const WorkArea areas[] = {area};
    EXPECT_EQ(window_mode::restored_bounds(SavedWindow{100, 50, 800, 500, false}, areas),
              at(100, 50, 960, 620, 960, 620))
        << scale;
  }
}

TEST(RestoredBounds, OverlapThresholdsScaleWithTheArea) {
  // 200 pixels of width overlap qualify at scale 1.0 but not at scale 2.0 (needs 320).
  const SavedWindow saved{1720, 100, 1000, 700, false};
  WorkArea area = kFullHd;
  const WorkArea one[] = {area};
  EXPECT_TRUE(window_mode::restored_bounds(saved, one).has_value());
  area.scale = 2.0;
  const WorkArea two[] = {area};
  EXPECT_FALSE(window_mode::restored_bounds(saved, two).has_value());
}

TEST(WorkAreaOfMonitor, OnePixelAreasAreDropped) {
  struct Row {
    uint32_t width, height;
    bool kept;
  };
  // A width or height of 1 or 0 drops the monitor, while 2x2 is kept, with its scale and position
  // copied into the WorkArea.
  for (const Row& row : {Row{1, 1080, false}, Row{1920, 1, false}, Row{0, 0, false},
                         Row{2, 2, true}, Row{1920, 1080, true}}) {
    shell::Monitor monitor;
    monitor.work_area = {{10, 20}, {row.width, row.height}};
    monitor.scale_factor = 1.5;
    auto area = window_mode::work_area(monitor);
    ASSERT_EQ(area.has_value(), row.kept) << row.width << "x" << row.height;
    if (area) {
      EXPECT_EQ(*area, (WorkArea{1.5, 10, 20, row.width, row.height}));
    }
  }
}
}  // namespace
