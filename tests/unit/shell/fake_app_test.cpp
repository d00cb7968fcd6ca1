/*
 * Checks the fake app used by other shell tests. Close requests pass through listeners that can
 * veto them. Window and app operations, configured failures included, are recorded in per-window
 * lists and one app-wide log.
 */
#include <gtest/gtest.h>

#include "support/fake_app.hpp"

namespace {
using shell::WindowEvent;
using shell::testing::FakeApp;

// The first close is vetoed through prevent_close, so the window stays registered. The second goes
// through, unregisters it and fires Destroyed exactly once.
TEST(FakeApp, CloseListenersMayKeepTheWindow) {
  FakeApp app;
  shell::WindowDefinition definition;
  definition.label = "main";
  auto created = app.create_window(definition);
  ASSERT_TRUE(created.has_value());
  auto window = app.fake_window("main");
  bool keep = true;
  int destroyed = 0;
  window->on_event([&](const WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::CloseRequested) *e.prevent_close = keep;
    if (e.kind == WindowEvent::Kind::Destroyed) ++destroyed;
  });

  // close() succeeds even when vetoed; the veto shows only in the window still being found.
  ASSERT_TRUE(window->close().has_value());
  EXPECT_NE(app.get_window("main"), nullptr);
  keep = false;
  ASSERT_TRUE(window->close().has_value());
  EXPECT_EQ(app.get_window("main"), nullptr);
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(window->destroyed);
}

TEST(FakeApp, RecordsOperationsAndConfiguredFailures) {
  FakeApp app;
  auto window = app.add_window("main");
  // A failure set under an operation's name makes that call return the message as its error.
  window->failures["show"] = "window is gone";
  EXPECT_EQ(window->show().error(), "window is gone");
  ASSERT_TRUE(window->set_position({312, 135}).has_value());
  ASSERT_TRUE(window->set_min_size(shell::PhysicalSize{960, 620}).has_value());
  // The per-window list holds only operations that succeeded; the failed show is missing here but
  // present in app.log.
  EXPECT_EQ(window->calls,
            (std::vector<std::string>{"set_position 312,135", "set_min_size 960x620"}));
  ASSERT_TRUE(app.emit("pelmora-tray-hidden", nullptr).has_value());
  ASSERT_EQ(window->emitted.size(), 1u);
  EXPECT_EQ(window->emitted[0].first, "pelmora-tray-hidden");
  app.exit(0);
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});
  // One ordered log across windows and app, failed operations included.
  EXPECT_EQ(app.log, (std::vector<std::string>{"main:show", "main:set_position 312,135",
                                               "main:set_min_size 960x620",
                                               "emit pelmora-tray-hidden null", "exit 0"}));
}
}  // namespace
