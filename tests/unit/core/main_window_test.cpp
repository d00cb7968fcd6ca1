/*
 * Tests creating the main window from its definition. The window is created hidden with the launch
 * and locale init scripts, then sized and positioned, and then shown and focused unless the tray
 * flag was given. FakeApp supplies the window definition, the monitors, the pointer and the
 * primary index, and it records each window call, so the expected lists fix the order of the
 * placement steps. Placement follows a saved window when monitors can be listed, otherwise the
 * pointer's monitor, and otherwise the primary one.
 */
#include "core/main_window.hpp"

#include <gtest/gtest.h>

#include "context/context.hpp"
#include "support/case_name.hpp"
#include "support/fake_app.hpp"

namespace {
using shell::testing::FakeApp;
using test_support::PrintTo;
using Calls = std::vector<std::string>;

// The work area loses panel pixels at the top. For 1366x768 with panel 40, that gives a 1366x728
// area starting 40 lower.
shell::Monitor monitor(int32_t x, int32_t y, uint32_t w, uint32_t h, int32_t panel = 0) {
  shell::Monitor m;
  m.bounds = {{x, y}, {w, h}};
  m.work_area = {{x, y + panel}, {w, h - static_cast<uint32_t>(panel)}};
  return m;
}

struct MainWindowTest : testing::Test {
  FakeApp app;
  MainWindowTest() {
    app.ctx.windows = {context::main_window_definition()};
    app.monitor_list = {monitor(0, 0, 1920, 1080)};
  }
  const Calls& calls() { return app.fake_window("main")->calls; }
};

// The default 1296x810 is centred on 1920x1080: (1920-1296)/2 = 312 and (1080-810)/2 = 135. The
// position is set both before and after the minimum and the size.
const Calls kDefaultPlacementShown = {"set_position 312,135",
                                      "set_min_size 960x620",
                                      "set_size 1296x810",
                                      "set_position 312,135",
                                      "show",
                                      "set_focus"};

TEST_F(MainWindowTest, CreatedHiddenOnTheDarkBackgroundThenPlacedAndShown) {
  auto window = window_mode::create_main(app, {});
  ASSERT_TRUE(window.has_value()) << window.error();
  EXPECT_EQ((*window)->label(), "main");
  ASSERT_EQ(app.created.size(), 1u);
  const auto& def = app.created.front();
  EXPECT_FALSE(def.visible);
  EXPECT_EQ(def.background, (shell::Rgba{5, 21, 32, 255}));
  EXPECT_EQ(def.title, "Pelmora\xF0\x9F\x90\x9F");
  EXPECT_FALSE(def.decorations);
  // The second script is empty because no --locale was given.
  EXPECT_EQ(def.init_scripts,
            (Calls{"window.__PELMORA_LAUNCH__=Object.freeze({fullscreen:false,tray:false});", ""}));
  EXPECT_EQ(calls(), kDefaultPlacementShown);
}

TEST_F(MainWindowTest, TrayStartIsPlacedButNeitherShownNorFocused) {
  app.arguments = {"pelmora", "--locale=ja", "--tray"};
  ASSERT_TRUE(window_mode::create_main(app, {}).has_value());
  const auto& def = app.created.front();
  EXPECT_EQ(def.init_scripts.at(0),
            "window.__PELMORA_LAUNCH__=Object.freeze({fullscreen:false,tray:true});");
  EXPECT_EQ(def.init_scripts.at(1),
            "try{if(!localStorage.getItem('pelmora-locale'))"
            "localStorage.setItem('pelmora-locale','ja')}catch{}");
  // A tray start keeps every placement call but leaves out show and set_focus.
  EXPECT_EQ(calls(), (Calls{"set_position 312,135", "set_min_size 960x620", "set_size 1296x810",
                            "set_position 312,135"}));
  EXPECT_FALSE(app.fake_window("main")->visible);
}

TEST_F(MainWindowTest, MaximizedSavedPlacementIsRestoredThenMaximized) {
  prefs::Prefs p;
  p.window = prefs::SavedWindow{0, -8, 1000, 700, true};
  ASSERT_TRUE(window_mode::create_main(app, p).has_value());
  // The saved y of -8 is pulled in to 0, and maximize comes after placement but before show.
  EXPECT_EQ(calls(), (Calls{"set_position 0,0", "set_min_size 960x620", "set_size 1000x700",
                            "set_position 0,0", "maximize", "show", "set_focus"}));
}

TEST_F(MainWindowTest, FailuresAreReturned) {
  {
    FakeApp none;
    auto r = window_mode::create_main(none, {});
    ASSERT_FALSE(r.has_value());
    // A FakeApp with no window definitions fails before anything is created.
    EXPECT_EQ(r.error(), "window not found");
    EXPECT_TRUE(none.created.empty());
  }
  {
    app.create_error = "cannot create";
    auto r = window_mode::create_main(app, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "cannot create");
  }
}

// Fallbacks for the default placement: pointer's monitor, primary monitor, nothing.
struct FallbackCase {
  const char* name;
  common::Result<shell::PhysicalPosition> cursor;
  std::optional<std::size_t> primary;
  bool monitors_listable;
  Calls expected;
};

class DefaultMonitor : public testing::TestWithParam<FallbackCase> {};

TEST_P(DefaultMonitor, FollowsThePointerThenThePrimary) {
  const FallbackCase& c = GetParam();
  FakeApp app;
  app.ctx.windows = {context::main_window_definition()};
  // The second monitor spans x 1920 to 3286, so a pointer at 2000,10 lies on it.
  app.monitor_list = {monitor(0, 0, 1920, 1080), monitor(1920, 0, 1366, 768, 40)};
  app.cursor = c.cursor;
  app.primary_index = c.primary;
  if (!c.monitors_listable) app.monitors_error = "no monitors";
  prefs::Prefs p;
  p.window = prefs::SavedWindow{100, 100, 1000, 700, false};  // restored only if listable
  ASSERT_TRUE(window_mode::create_main(app, p).has_value());
  EXPECT_EQ(app.fake_window("main")->calls, c.expected);
}

// This is the 1366x728 area below a 40-pixel panel, shifted right by 1920, with a 1024x640 size: x
// = 1920+(1366-1024)/2 = 2091 and y = 40+(728-640)/2 = 84.
const Calls kOnSecond = {"set_position 2091,84",
                         "set_min_size 960x620",
                         "set_size 1024x640",
                         "set_position 2091,84",
                         "show",
                         "set_focus"};
// When listing fails, the saved window is skipped, but the pointer's monitor is still used even
// though the primary index is 0. The primary (index 1) is used only when the pointer is
// unavailable or off every monitor, and with neither only show and set_focus remain.
INSTANTIATE_TEST_SUITE_P(
    Fallbacks, DefaultMonitor,
    testing::Values(
        FallbackCase{"SavedRestoredWhenListable",
                     shell::PhysicalPosition{2000, 10},
                     0,
                     true,
                     {"set_position 100,100", "set_min_size 960x620", "set_size 1000x700",
                      "set_position 100,100", "show", "set_focus"}},
        FallbackCase{"PointerMonitor", shell::PhysicalPosition{2000, 10}, 0, false, kOnSecond},
        FallbackCase{"PointerUnavailableUsesPrimary", common::fail("no pointer"), 1, false,
                     kOnSecond},
        FallbackCase{"PointerOffEveryMonitorUsesPrimary", shell::PhysicalPosition{-50, -50}, 1,
                     false, kOnSecond},
        FallbackCase{"NothingKeepsTheDefinitionsOwnPlacement",
                     common::fail("no pointer"),
                     std::nullopt,
                     false,
                     {"show", "set_focus"}}),
    test_support::CaseName());
}  // namespace
