/*
 * Checks the tray popup and menu helpers against a fake app that records each window call and
 * event as one text line in log(). Tests read and change the shared tray state through state(),
 * and the prefs on disk through prefs_on_disk() and prefs_file(), so each expectation covers both
 * what was sent and what was stored. TrayMenuTest has no popup window unless a test adds one named
 * "tray-menu". PopupTest adds the popup in SetUp before each test, and its placement numbers below
 * imply a 1920x1080 primary monitor. The Apply cases build their own TrayApp and look only at the
 * window calls.
 */
#include "common/atomic_file.hpp"
#include "tray_fixture.hpp"

namespace {
using namespace std::chrono_literals;

class TrayMenuTest : public TrayTest {};

TEST_F(TrayMenuTest, OpenTargetShowsTheGameAndHandsItOver) {
  // Only the exact text "quests" is accepted. The main window is shown, unminimized and focused
  // before the target goes to the page, and the target is also kept in pending_open.
  tray_menu::open_target(app, "quests");
  EXPECT_EQ(state().pending_open, "quests");
  EXPECT_EQ(log(),
            (Log{"main:show", "main:unminimize", "main:set_focus", "emit pelmora-tray-shown null",
                 "emit_to main pelmora-tray-open \"quests\""}));
}

TEST_F(TrayMenuTest, OpenTargetIgnoresOtherTexts) {
  // Matching is exact, so a change of case, a trailing space or a prefix each make the text
  // unknown. An unknown target leaves pending_open empty and sends nothing.
  for (const char* target : {"settings", "", "Quests", "quests ", "open:quests"}) {
    tray_menu::open_target(app, target);
    EXPECT_FALSE(state().pending_open) << target;
  }
  EXPECT_TRUE(log().empty());
}

TEST_F(TrayMenuTest, SettingsBeforeAnythingIsKnown) {
  // With no prefs and no cached autostart state, closeToTray reads as true and launchAtLogin as
  // false.
  EXPECT_EQ(tray_menu::to_json(tray_menu::settings(app)).dump(),
            R"({"closeToTray":true,"launchAtLogin":false,"launchAtLoginAvailable":true})");
}

TEST_F(TrayMenuTest, CloseToTrayWritesOnlyChangesButAlwaysTellsThePage) {
  // The first real change writes the prefs file, and the other two fields stay at their defaults.
  ASSERT_TRUE(tray_menu::set_setting(app, "closeToTray", false));
  EXPECT_EQ(prefs_on_disk(), (prefs::Prefs{false, false, std::nullopt}));
  // Removing the file shows whether the repeated, identical change writes again. It does not, yet
  // the page still gets a settings event for both calls.
  std::filesystem::remove(prefs_file());
  ASSERT_TRUE(tray_menu::set_setting(app, "closeToTray", false));
  EXPECT_FALSE(std::filesystem::exists(prefs_file()));
  const std::string event =
      R"(emit_to main pelmora-tray-settings {"closeToTray":false,"launchAtLogin":false,"launchAtLoginAvailable":true})";
  EXPECT_EQ(log(), (Log{event, event}));
}

TEST_F(TrayMenuTest, LaunchAtLoginSwitchesTheEntryAndTheCache) {
  // Turning the setting on creates the autostart entry and caches true, which settings() then
  // reports; turning it off removes the entry. Each successful change sends one settings event,
  // hence the two log lines.
  ASSERT_TRUE(tray_menu::set_setting(app, "launchAtLogin", true));
  EXPECT_TRUE(std::filesystem::exists(entry_file()));
  EXPECT_EQ(state().launch_at_login, true);
  EXPECT_TRUE(tray_menu::settings(app).launch_at_login);
  ASSERT_TRUE(tray_menu::set_setting(app, "launchAtLogin", false));
  EXPECT_FALSE(std::filesystem::exists(entry_file()));
  EXPECT_EQ(state().launch_at_login, false);
  EXPECT_EQ(log().size(), 2u);
}

TEST_F(TrayMenuTest, FailedLaunchAtLoginChangeReturnsTheErrorAndDoesNothingElse) {
  // A file where the autostart directory belongs makes the entry unwritable.
  std::filesystem::create_directories(dir / "config");
  ASSERT_TRUE(common::write_file_atomic(dir / "config" / "autostart", "x"));
  // Creating the entry fails, so the call returns an error text. The cached value stays unset and
  // no settings event goes out.
  auto result = tray_menu::set_setting(app, "launchAtLogin", true);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_FALSE(state().launch_at_login);
  EXPECT_TRUE(log().empty());
}

TEST_F(TrayMenuTest, UnknownSettingKeysAreComparedExactly) {
  // These keys differ from the known ones only by case, or are empty. Each is refused with its own
  // text in the message, and no prefs file is created.
  for (const char* key : {"CloseToTray", "launchatlogin", ""}) {
    auto result = tray_menu::set_setting(app, key, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "unknown setting " + std::string(key));
  }
  EXPECT_TRUE(log().empty());
  EXPECT_FALSE(std::filesystem::exists(prefs_file()));
}

TEST_F(TrayMenuTest, SnapshotHasSortedKeysAndRaisesTheRevision) {
  // nlohmann::json objects keep their keys sorted, so dump() gives a fixed order; labels and
  // status stay null until they are set. Each snapshot raises rev by one: it is 1 here and 2 on
  // the next call.
  EXPECT_EQ(tray_menu::snapshot(app).dump(),
            R"({"labels":null,"platform":"linux","rev":1,"settings":{"closeToTray":true,)"
            R"("launchAtLogin":false,"launchAtLoginAvailable":true},"status":null,)"
            R"("version":"0.8.27"})");
  state().status = nlohmann::json{{"coins", 3}};
  auto second = tray_menu::snapshot(app);
  EXPECT_EQ(second["rev"], 2);
  EXPECT_EQ(second["status"], state().status);
}

TEST_F(TrayMenuTest, PushWithoutPopupTakesNoSnapshot) {
  // With no "tray-menu" window, push returns before building a snapshot, so rev stays 0.
  tray_menu::push(app);
  EXPECT_EQ(state().rev, 0u);
  EXPECT_TRUE(log().empty());
}

TEST_F(TrayMenuTest, PushDeliversTheSnapshotToThePopup) {
  app.add_window("tray-menu");
  tray_menu::push(app);
  ASSERT_EQ(log().size(), 1u);
  // The snapshot is sent as a script. The && guard skips the call while the page has not yet
  // defined __trayState.
  EXPECT_TRUE(log()[0].starts_with("tray-menu:eval window.__trayState&&window.__trayState({"));
  EXPECT_EQ(state().rev, 1u);
}

TEST_F(TrayMenuTest, HideWithNoViewSendsNothing) {
  app.add_window("tray-menu");
  // With no view shown, hide sends nothing and leaves hidden_at unset, so a later toggle is not
  // delayed.
  tray_menu::hide(app);
  EXPECT_TRUE(log().empty());
  EXPECT_FALSE(state().hidden_at);
}

TEST_F(TrayMenuTest, HideClosesTheShownView) {
  app.add_window("tray-menu");
  state().view = "menu";
  // Hiding clears view and stamps hidden_at, and the toggle delay is measured from that stamp.
  tray_menu::hide(app);
  EXPECT_FALSE(state().view);
  EXPECT_TRUE(state().hidden_at);
  EXPECT_EQ(log(),
            (Log{"tray-menu:hide", "tray-menu:eval window.__trayHidden&&window.__trayHidden()"}));
}

TEST_F(TrayMenuTest, WithoutPopupOpenToggleAndNoticeChangeNothing) {
  // A monitor is present, so the missing popup is the only reason these calls change nothing.
  app.monitor_list = {shell::Monitor{"m", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1}};
  app.primary_index = 0;
  tray_menu::open(app, {1800, 1050, 24, 24}, "menu");
  tray_menu::toggle(app, {1800, 1050, 24, 24});
  tray_menu::notice(app);
  EXPECT_FALSE(state().view);
  EXPECT_FALSE(state().anchor);
  EXPECT_FALSE(state().last_rect);
  EXPECT_TRUE(log().empty());
}

class PopupTest : public TrayTest {
 protected:
  // The base SetUp runs first so that the popup is added to an app that is already set up.
  void SetUp() override {
    TrayTest::SetUp();
    popup = add_popup_on_full_hd();
  }
  std::shared_ptr<FakeWindow> popup;
  // The 24x24 tray icon rectangle at (1800, 1050), shared by every PopupTest.
  const tray_menu::Anchor anchor{1800, 1050, 24, 24};
};

TEST_F(PopupTest, OpenPlacesShowsAndSkipsAnUnchangedRectangle) {
  // The rectangle ends at x 1572+340 = 1912 and y 592+440 = 1032. With no earlier rectangle, apply
  // sends position, size, then position again. The page is told the view before the window is
  // placed, shown and focused.
  tray_menu::open(app, anchor, "menu");
  EXPECT_EQ(log(),
            (Log{"tray-menu:eval window.__trayShow&&window.__trayShow(\"menu\")",
                 "tray-menu:set_position 1572,592", "tray-menu:set_size 340x440",
                 "tray-menu:set_position 1572,592", "tray-menu:show", "tray-menu:set_focus"}));
  EXPECT_EQ(state().view, "menu");
  EXPECT_EQ(state().anchor, anchor);
  EXPECT_EQ(state().last_rect, (tray_menu::Rect{1572, 592, 340, 440}));
  log().clear();
  // The same anchor and view give the same rectangle, so no placement calls are sent, only the
  // show and focus steps.
  tray_menu::open(app, anchor, "menu");
  EXPECT_EQ(log(), (Log{"tray-menu:eval window.__trayShow&&window.__trayShow(\"menu\")",
                        "tray-menu:show", "tray-menu:set_focus"}));
}

TEST_F(PopupTest, OpenUsesTheReportedHeightOfTheView) {
  // A positive reported height replaces the default. A height of 200 puts the top at 832, so the
  // bottom stays at 832+200 = 1032. The menu's -3 is ignored, and the default height of 440 is
  // used.
  state().notice_height = 200;
  state().menu_height = -3;
  tray_menu::open(app, anchor, "notice");
  EXPECT_EQ(state().last_rect, (tray_menu::Rect{1572, 832, 340, 200}));
  tray_menu::open(app, anchor, "menu");
  EXPECT_EQ(state().last_rect, (tray_menu::Rect{1572, 592, 340, 440}));
}

TEST_F(PopupTest, ToggleWaitsThreeHundredMillisecondsAfterAHide) {
  auto hidden = std::chrono::steady_clock::now();
  state().hidden_at = hidden;
  // A toggle less than 300 ms after a hide is ignored, and at exactly 300 ms the menu opens. With
  // the menu open, a later toggle hides it again.
  tray_menu::toggle(app, anchor, hidden + 299ms);
  EXPECT_TRUE(log().empty());
  tray_menu::toggle(app, anchor, hidden + 300ms);
  EXPECT_EQ(state().view, "menu");
  log().clear();
  tray_menu::toggle(app, anchor, hidden + 10s);
  EXPECT_FALSE(state().view);
  EXPECT_EQ(log().front(), "tray-menu:hide");
}

TEST_F(PopupTest, ToggleReplacesTheNoticeWithTheMenu) {
  state().view = "notice";
  // A toggle while the notice is shown switches to the menu rather than hiding the popup.
  tray_menu::toggle(app, anchor);
  EXPECT_EQ(state().view, "menu");
}

TEST_F(PopupTest, NoticeFallsBackToThePrimaryMonitor) {
  // No anchor is given, so one is made near the primary monitor's bottom-right corner. It sits 96
  // px from the right and 24 px from the bottom of the monitor's full bounds, not its work area.
  tray_menu::notice(app);
  EXPECT_EQ(state().view, "notice");
  EXPECT_EQ(state().anchor, (tray_menu::Anchor{1920 - 96, 1080 - 24, 24, 24}));
}

TEST(Apply, SendsOnlyWhatChanged) {
  using tray_menu::Rect;
  // A move alone sends the position twice and no size. Any size change, or having no earlier
  // rectangle, sends position, size, then position.
  struct Case {
    const char* name;
    std::optional<Rect> last;
    Rect next;
    Log expected;
  } cases[] = {
      {"same rectangle", Rect{1, 2, 3, 4}, Rect{1, 2, 3, 4}, {}},
      {"moved only",
       Rect{1, 2, 3, 4},
       Rect{5, 6, 3, 4},
       {"w:set_position 5,6", "w:set_position 5,6"}},
      {"resized",
       Rect{1, 2, 3, 4},
       Rect{1, 2, 3, 5},
       {"w:set_position 1,2", "w:set_size 3x5", "w:set_position 1,2"}},
      {"nothing before",
       std::nullopt,
       Rect{1, 2, 3, 4},
       {"w:set_position 1,2", "w:set_size 3x4", "w:set_position 1,2"}},
  };
  for (const auto& c : cases) {
    // A fresh app for each case, so only this case's window commands are in the log.
    TrayApp app;
    auto w = app.add_window("w");
    tray_menu::apply(*w, c.last, c.next);
    EXPECT_EQ(app.log, c.expected) << c.name;
  }
}

TEST(Apply, GoesOnAfterErrors) {
  TrayApp app;
  auto w = app.add_window("w");
  // Both setters fail, yet all three calls are still made, so apply does not stop at an error.
  w->failures = {{"set_position", "window error"}, {"set_size", "window error"}};
  tray_menu::apply(*w, std::nullopt, {1, 2, 3, 4});
  EXPECT_EQ(app.log.size(), 3u);
}

// label() uses the stored text only when the record is an object whose labels field is an object
// holding a string at the key; an empty string still counts. Any other shape gives the fallback
// text.
TEST_F(TrayMenuTest, LabelRules) {
  struct Case {
    const char* name;
    std::optional<nlohmann::json> stored;
    std::string expected;
  } cases[] = {
      {"nothing stored", std::nullopt, "Play"},
      {"translated", nlohmann::json::parse(R"({"locale":"fr","labels":{"play":"Jouer"}})"),
       "Jouer"},
      {"empty text kept", nlohmann::json::parse(R"({"labels":{"play":""}})"), ""},
      {"number", nlohmann::json::parse(R"({"labels":{"play":3}})"), "Play"},
      {"labels not an object", nlohmann::json::parse(R"({"labels":["Jouer"]})"), "Play"},
      {"key missing", nlohmann::json::parse(R"({"labels":{"quit":"Quitter"}})"), "Play"},
      {"record not an object", nlohmann::json("Jouer"), "Play"},
  };
  for (const auto& c : cases) {
    state().labels = c.stored;
    EXPECT_EQ(tray_menu::label(app, "play", "Play"), c.expected) << c.name;
  }
}
}  // namespace
