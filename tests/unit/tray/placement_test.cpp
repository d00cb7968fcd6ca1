/*
 * Checks the tray popup placement rules against worked cases. Each table row builds screens from
 * monitors and picks an optional cursor and primary monitor. It then compares place() with the
 * exact rectangle expected, or with none. The expected numbers encode a 340-pixel-wide popup kept
 * 8 pixels off the anchor and the work-area edges, with size and margin both multiplied by the
 * monitor's scale. Further tests pin the anchor built from an icon rectangle, the anchor debug
 * text and the tray icon size chosen for each scale.
 */
#include "tray/placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {
using tray_menu::Anchor;
using tray_menu::Rect;
using tray_menu::Screen;

// Builds a monitor from its full bounds (x, y, w, h) and its work area (wx, wy, ww, wh); the
// expected rectangles are clamped into the work area.
shell::Monitor monitor(int32_t x, int32_t y, uint32_t w, uint32_t h, int32_t wx, int32_t wy,
                       uint32_t ww, uint32_t wh, double scale = 1) {
  return shell::Monitor{"m", {{x, y}, {w, h}}, {{wx, wy}, {ww, wh}}, scale};
}

struct PlaceCase {
  const char* name;
  std::vector<shell::Monitor> monitors;
  std::optional<shell::PhysicalPosition> cursor;
  int primary;  // index into monitors, or -1
  Anchor anchor;
  double height;
  std::optional<Rect> expected;
};

const shell::Monitor kFullHd = monitor(0, 0, 1920, 1080, 0, 0, 1920, 1040);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Place, WorkedPlacements) {
  // Lies far off every monitor, so placement must fall back to the cursor or the primary monitor;
  // the fallback rows expect the popup in the bottom-right corner of that work area.
  const Anchor outside{-5000, -5000, 24, 24};
  // Worked example for the first row: the icon's center, 1812, minus half of 340 gives left 1642,
  // which is clamped to 1920 - 8 - 340 = 1572. The work area ends at 1040, so top is 1040 - 8 -
  // 440 = 592. At scale 1.25 the margin, width and height become 10, 425 and 550, so left is 2400
  // - 10 - 425 = 1965.
  const PlaceCase cases[] = {
      {"bottom panel, left clamped from 1642",
       {kFullHd},
       {},
       0,
       {1800, 1050, 24, 24},
       440,
       Rect{1572, 592, 340, 440}},
      {"top panel, aligned with the icon's left edge",
       {monitor(0, 0, 1920, 1080, 0, 32, 1920, 1048)},
       {},
       0,
       {1700, 0, 24, 32},
       440,
       Rect{1572, 40, 340, 440}},
      {"right panel",
       {monitor(0, 0, 1920, 1080, 0, 0, 1870, 1080)},
       {},
       0,
       {1880, 500, 40, 24},
       440,
       Rect{1522, 292, 340, 440}},
      {"left panel",
       {monitor(0, 0, 1920, 1080, 50, 0, 1870, 1080)},
       {},
       0,
       {10, 500, 40, 24},
       440,
       Rect{58, 292, 340, 440}},
      {"above the anchor",
       {monitor(0, 0, 1920, 1080, 0, 0, 1920, 1080)},
       {},
       0,
       {900, 500, 24, 24},
       440,
       Rect{742, 52, 340, 440}},
      {"below the anchor when above leaves the work area",
       {monitor(0, 0, 1920, 1080, 0, 0, 1920, 1080)},
       {},
       0,
       {900, 100, 24, 24},
       440,
       Rect{742, 132, 340, 440}},
      {"scale 2, primary fallback without cursor",
       {monitor(0, 0, 3840, 2160, 0, 0, 3840, 2100, 2)},
       {},
       0,
       outside,
       440,
       Rect{3144, 1204, 680, 880}},
      {"scale 1.25",
       {monitor(0, 0, 2400, 1350, 0, 0, 2400, 1300, 1.25)},
       {},
       0,
       {2300, 1310, 30, 30},
       440,
       Rect{1965, 740, 425, 550}},
      {"cursor anchor, left 830.5 rounds away from zero",
       {kFullHd},
       shell::PhysicalPosition{1000, 1060},
       0,
       outside,
       440,
       Rect{831, 592, 340, 440}},
      {"height capped by the work area, top clamped",
       {monitor(0, 0, 800, 600, 0, 0, 800, 600)},
       {},
       0,
       {400, 300, 24, 24},
       700,
       Rect{242, 8, 340, 584}},
      {"narrow work area: low bound wins",
       {monitor(0, 0, 300, 1080, 0, 0, 300, 1080)},
       {},
       0,
       {100, 500, 24, 24},
       440,
       Rect{8, 52, 340, 440}},
      {"height 0 gives one pixel", {kFullHd}, {}, 0, {900, 500, 24, 24}, 0, Rect{742, 491, 340, 1}},
      {"no screens",
       {},
       shell::PhysicalPosition{10, 10},
       -1,
       {900, 500, 24, 24},
       440,
       std::nullopt},
      {"outside, no cursor, no primary", {kFullHd}, {}, -1, outside, 440, std::nullopt},
      {"cursor outside too falls back to the primary",
       {kFullHd},
       shell::PhysicalPosition{-100, -100},
       0,
       outside,
       440,
       Rect{1572, 592, 340, 440}},
  };
  for (const auto& c : cases) {
    std::vector<Screen> screens;
    for (const auto& m : c.monitors) screens.push_back(tray_menu::screen_of(m));
    std::optional<shell::Monitor> primary;
    // The primary is a copy of one of the row's monitors; -1 leaves it unset, which gives no
    // rectangle when neither the anchor nor the cursor is usable.
    if (c.primary >= 0) primary = c.monitors[c.primary];
    EXPECT_EQ(tray_menu::place({screens, c.cursor, primary}, c.anchor, c.height), c.expected)
        << c.name;
  }
}

TEST(Place, NoScreenHoldsThePrimaryFallback) {
  std::vector<Screen> screens = {tray_menu::screen_of(kFullHd)};
  auto elsewhere = monitor(5000, 5000, 100, 100, 5000, 5000, 100, 100);
  // The primary monitor is not among the screens, so even the fallback has nowhere to place the
  // popup.
  EXPECT_EQ(tray_menu::place({screens, {}, elsewhere}, {-5000, -5000, 24, 24}, 440), std::nullopt);
}

TEST(Place, RightEdgeBelongsToTheNextMonitor) {
  std::vector<Screen> screens = {
      tray_menu::screen_of(kFullHd),
      tray_menu::screen_of(monitor(1920, 0, 1920, 1080, 1920, 0, 1920, 1040))};
  // The anchor's center, 1908 + 12 = 1920, is the first monitor's right edge, so it falls to the
  // second monitor, where left 1750 is clamped up to that work area's 1928.
  auto r = tray_menu::place({screens, {}, {}}, {1908, 1050, 24, 24}, 440);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->position.x, 1920 + 8);
}

TEST(Place, UnusableScaleCountsAsOne) {
  // Zero, negative, infinite and NaN scales all give the scale-1 result of the bottom panel row.
  for (double scale : {0.0, -1.0, kInf, kNaN}) {
    auto m = kFullHd;
    m.scale_factor = scale;
    std::vector<Screen> screens = {tray_menu::screen_of(m)};
    EXPECT_EQ(tray_menu::place({screens, {}, {}}, {1800, 1050, 24, 24}, 440),
              (Rect{1572, 592, 340, 440}))
        << scale;
  }
}

TEST(AnchorFrom, Table) {
  struct Case {
    tray_menu::IconRect rect;
    double scale;
    std::optional<Anchor> expected;
  } cases[] = {
      {{0, 0, false, 0, 0, false}, 1, std::nullopt},
      {{0, 0, false, 1, 0, false}, 1, Anchor{0, 0, 1, 1}},
      {{0, 0, false, -3, -3, false}, 1, std::nullopt},
      {{5, 0, false, 0, 0, false}, 1, Anchor{5, 0, 1, 1}},
      {{10, 20, true, 12, 12, true}, 2, Anchor{20, 40, 24, 24}},
      {{10, 20, false, 12, 12, true}, 2, Anchor{10, 20, 24, 24}},
      {{10, 20, true, 12, 12, false}, 2, Anchor{20, 40, 12, 12}},
  };
  // In each row the third and sixth fields mark the position and the size as logical, to be
  // multiplied by the scale (10,20 at scale 2 becomes 20,40). An all-zero rectangle and a negative
  // size at 0,0 give none, while a zero extent elsewhere is raised to 1.
  for (const auto& c : cases) EXPECT_EQ(tray_menu::anchor_from(c.rect, c.scale), c.expected);
}

TEST(AnchorDebug, ShortestFormKeepsOneZero) {
  // Whole numbers keep one decimal zero, as in 1700.0, while fractions print in their shortest
  // form.
  EXPECT_EQ(tray_menu::debug_string({1700, 1050, 24, 24}),
            "Anchor { x: 1700.0, y: 1050.0, w: 24.0, h: 24.0 }");
  EXPECT_EQ(tray_menu::debug_string({-0.5, 1.25, 30, 1}),
            "Anchor { x: -0.5, y: 1.25, w: 30.0, h: 1.0 }");
}

TEST(IconSize, ByScale) {
  struct Case {
    std::optional<double> scale;
    uint32_t size;
  } cases[] = {{std::nullopt, 16}, {1.0, 16},  {1.1, 20}, {1.5, 24},  {1.75, 32},   {2.25, 40},
               {2.75, 48},         {kNaN, 16}, {-2, 16},  {1e12, 48}, {1.0625, 16}, {1.09375, 20}};
  // Unset, NaN and negative scales give 16, and 1e12 gives 48; 16 times 1.0625 is 17 and stays at
  // 16, while 16 times 1.09375 is 17.5 and moves to 20.
  for (const auto& c : cases)
    EXPECT_EQ(tray::icon_size(c.scale), c.size) << (c.scale ? *c.scale : -1);
}
}  // namespace
