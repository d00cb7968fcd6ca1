/*
 * Checks how the main window's placement is remembered and how its window events are handled. The
 * global flag tray::MOVED is set by move and resize events. remember_window consumes that flag and
 * writes a SavedWindow into the prefs store only when the window's state allows it, and an unfocus
 * event runs that save. A close request either hides the window to the tray and keeps the app
 * running or, with close-to-tray off, exits with code 0. Tests set MOVED directly and swap in
 * fresh fake windows to reach each case.
 */
#include "tray_fixture.hpp"

namespace {
using Kind = shell::WindowEvent::Kind;
using prefs::SavedWindow;

class WindowMemoryTest : public TrayTest {};

TEST_F(WindowMemoryTest, RememberRules) {
  // kNow is the fake window's placement at rest; kStored is an older placement already in prefs.
  const SavedWindow kNow{100, 50, 1280, 720, false};
  const SavedWindow kStored{7, 8, 900, 600, false};
  // Builds a setup step that makes the named window query fail.
  auto fails = [](const char* query) {
    return [query](FakeWindow& w) { w.failures[query] = "window error"; };
  };
  struct Case {
    const char* name;
    bool moved;
    std::function<void(FakeWindow&)> setup;
    std::optional<SavedWindow> stored;
    std::optional<SavedWindow> expected;
  } cases[] = {
      {"nothing moved", false, [](FakeWindow&) {}, std::nullopt, std::nullopt},
      {"moved", true, [](FakeWindow&) {}, std::nullopt, kNow},
      {"moved over an older placement", true, [](FakeWindow&) {}, kStored, kNow},
      {"fullscreen", true, [](FakeWindow& w) { w.fullscreen = true; }, std::nullopt, std::nullopt},
      {"fullscreen query fails", true, fails("is_fullscreen"), std::nullopt, std::nullopt},
      {"minimized", true, [](FakeWindow& w) { w.minimized = true; }, std::nullopt, std::nullopt},
      {"minimized query fails", true, fails("is_minimized"), std::nullopt, std::nullopt},
      {"hidden", true, [](FakeWindow& w) { w.visible = false; }, kStored, kStored},
      {"visible query fails", true, fails("is_visible"), std::nullopt, std::nullopt},
      {"maximized keeps the normal rectangle", true, [](FakeWindow& w) { w.maximized = true; },
       kStored, SavedWindow{7, 8, 900, 600, true}},
      {"maximized with nothing stored", true, [](FakeWindow& w) { w.maximized = true; },
       std::nullopt, SavedWindow{100, 50, 1280, 720, true}},
      {"maximized query fails counts as normal", true, fails("is_maximized"), std::nullopt, kNow},
      {"position query fails", true, fails("outer_position"), std::nullopt, std::nullopt},
      {"size query fails", true, fails("inner_size"), std::nullopt, std::nullopt},
  };
  // Each case replaces the main window with a fresh one at rest, applies its setup, and seeds the
  // stored placement and the flag before saving. Across the cases, any failed query except
  // is_maximized saves nothing, and so do fullscreen and minimized. A hidden window keeps what was
  // stored. A maximized window keeps the stored rectangle, or takes the current one when none was
  // stored, and marks it maximized.
  for (const auto& c : cases) {
    *main = FakeWindow("main", &app);
    TrayApp::at_rest(*main);
    c.setup(*main);
    store().update([&](prefs::Prefs& p) { p.window = c.stored; });
    tray::MOVED = c.moved;
    tray::remember_window(app);
    EXPECT_EQ(store().get().window, c.expected) << c.name;
    EXPECT_FALSE(tray::MOVED) << c.name << ": the pending move is used up either way";
  }
}

TEST_F(WindowMemoryTest, NoMainWindowSavesNothing) {
  // Only a store is registered, so remember_window finds no main window to read.
  TrayApp bare;
  bare.manage(std::make_shared<prefs::Store>());
  tray::MOVED = true;
  tray::remember_window(bare);
  EXPECT_FALSE(bare.state<prefs::Store>().get().window);
}

TEST_F(WindowMemoryTest, UnchangedPlacementWritesNoFile) {
  // The first save writes the file. After the file is removed, the same placement is saved again
  // and the file must not come back, so an unchanged placement is not written.
  tray::MOVED = true;
  tray::remember_window(app);
  ASSERT_TRUE(std::filesystem::exists(prefs_file()));
  std::filesystem::remove(prefs_file());
  tray::MOVED = true;
  tray::remember_window(app);
  EXPECT_FALSE(std::filesystem::exists(prefs_file()));
}

TEST_F(WindowMemoryTest, WindowEvents) {
  struct Case {
    Kind kind;
    bool moved_after;
    bool saved;
  } cases[] = {
      {Kind::Moved, true, false},         {Kind::Resized, true, false},
      {Kind::Focused, false, false},      {Kind::Destroyed, false, false},
      {Kind::ScaleChanged, false, false},
  };
  // Only Moved and Resized set the flag. None of these events saves, so the store stays empty
  // after the loop.
  for (const auto& c : cases) {
    tray::MOVED = false;
    tray::handle_main_window_event(app, *main, {c.kind, nullptr});
    EXPECT_EQ(tray::MOVED, c.moved_after) << int(c.kind);
  }
  EXPECT_FALSE(store().get().window);
  // Losing focus after a move is what saves the placement.
  tray::handle_main_window_event(app, *main, {Kind::Moved, nullptr});
  tray::handle_main_window_event(app, *main, {Kind::Unfocused, nullptr});
  EXPECT_EQ(store().get().window, (SavedWindow{100, 50, 1280, 720, false}));
}

TEST_F(WindowMemoryTest, MoveThenMinimizeIsForgotten) {
  tray::handle_main_window_event(app, *main, {Kind::Moved, nullptr});
  main->minimized = true;
  // The unfocus while minimized uses up the pending move without saving, so the later unfocus has
  // nothing to save.
  tray::handle_main_window_event(app, *main, {Kind::Unfocused, nullptr});
  main->minimized = false;
  tray::handle_main_window_event(app, *main, {Kind::Unfocused, nullptr});
  EXPECT_FALSE(store().get().window);
}

// Sends a close request and returns whether the handler asked to keep the window open.
bool close(shell::App& app, FakeWindow& main) {
  bool prevent = false;
  tray::handle_main_window_event(app, main, {Kind::CloseRequested, &prevent});
  return prevent;
}

TEST_F(WindowMemoryTest, CloseHidesToTrayAndMarksTheNoticeOnce) {
  tray::MOVED = true;
  // With close-to-tray on, the close is prevented, the window is hidden and the page is told. The
  // pending move is saved together with the notice flag, and nothing exits.
  EXPECT_TRUE(close(app, *main));
  EXPECT_EQ(log(), (Log{"main:hide", "emit pelmora-tray-hidden null"}));
  EXPECT_EQ(prefs_on_disk(), (prefs::Prefs{true, true, SavedWindow{100, 50, 1280, 720, false}}));
  EXPECT_TRUE(app.exit_codes.empty());

  // The file is removed to show that the second close writes nothing, because the notice flag is
  // already set and no move is pending.
  std::filesystem::remove(prefs_file());
  log().clear();
  EXPECT_TRUE(close(app, *main));
  EXPECT_EQ(log(), (Log{"main:hide", "emit pelmora-tray-hidden null"}));
  EXPECT_FALSE(std::filesystem::exists(prefs_file())) << "the notice flag is already set";
}

TEST_F(WindowMemoryTest, CloseQuitsWhenCloseToTrayIsOff) {
  store().update([](prefs::Prefs& p) { p.close_to_tray = false; });
  tray::MOVED = true;
  // With close-to-tray off, the close goes ahead and the app exits with 0, but the pending move is
  // still written.
  EXPECT_FALSE(close(app, *main));
  EXPECT_EQ(log(), (Log{"exit 0"}));
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});
  EXPECT_EQ(prefs_on_disk()->window, (SavedWindow{100, 50, 1280, 720, false}));
}

TEST_F(WindowMemoryTest, HiddenWindowIsNotSavedAgainAtQuit) {
  EXPECT_TRUE(close(app, *main));
  // The window is hidden now and nothing was stored, so the save keeps nothing.
  tray::MOVED = true;
  tray::remember_window(app);
  EXPECT_FALSE(store().get().window);
}

TEST_F(WindowMemoryTest, ShowMainShowsRestoresFocusesAndTells) {
  main->visible = false;
  main->minimized = true;
  main->failures = {{"show", "window error"}};  // errors do not stop the next message
  // Each step runs even though show failed.
  tray::show_main(app);
  EXPECT_EQ(log(), (Log{"main:show", "main:unminimize", "main:set_focus",
                        "emit pelmora-tray-shown null"}));
}

TEST_F(WindowMemoryTest, ShowMainWithoutMainWindowDoesNothing) {
  TrayApp bare;
  // With no main window, show_main returns without logging anything.
  tray::show_main(bare);
  EXPECT_TRUE(bare.log.empty());
}
}  // namespace
