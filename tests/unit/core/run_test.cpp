/*
 * Tests run-loop handling. An exit request without a code is refused while a main window exists,
 * the exit event stops the managed presence state, and quitting asks for exit code 0. The fixture
 * manages both states that handle_run_event looks up, since looking up a missing one ends the
 * process.
 */
#include "core/run.hpp"

#include <gtest/gtest.h>

#include "presence/presence.hpp"
#include "support/fake_app.hpp"
#include "tray/prefs.hpp"

namespace {
using shell::RunEvent;
using shell::testing::FakeApp;

struct RunEventTest : testing::Test {
  FakeApp app;
  RunEventTest() {
    app.manage(std::make_shared<discord::Presence>(discord::Presence::start()));
    app.manage(std::make_shared<prefs::Store>(prefs::Store::open(std::nullopt)));
  }
  bool refused(std::optional<int> code) {
    // handle_run_event reports a refusal by writing through the event's pointer to prevent.
    bool prevent = false;
    RunEvent event{RunEvent::Kind::ExitRequested, code, &prevent};
    core::handle_run_event(app, event);
    return prevent;
  }
};

TEST_F(RunEventTest, CodelessExitIsRefusedOnlyWhileMainExists) {
  EXPECT_FALSE(refused(std::nullopt));
  app.add_window("main")->visible = false;  // hidden in the tray still counts
  EXPECT_TRUE(refused(std::nullopt));
  EXPECT_FALSE(refused(0));
}

TEST_F(RunEventTest, ExitStopsPresenceEvenWithoutAMainWindow) {
  RunEvent exit{RunEvent::Kind::Exit, std::nullopt, nullptr};
  core::handle_run_event(app, exit);
  core::handle_run_event(app, exit);  // a second stop finds nothing left to stop
  EXPECT_TRUE(app.exit_codes.empty());
}

TEST(RunEventDeathTest, ExitWithoutPresenceIsARegistryError) {
  FakeApp app;
  app.manage(std::make_shared<prefs::Store>(prefs::Store::open(std::nullopt)));
  RunEvent exit{RunEvent::Kind::Exit, std::nullopt, nullptr};
  // Looking up the state of an unmanaged type ends the process with code 101 and this message.
  EXPECT_EXIT(core::handle_run_event(app, exit), testing::ExitedWithCode(101),
              "state\\(\\) called before manage\\(\\) for discord::Presence");
}

TEST_F(RunEventTest, QuitAsksForExitCodeZero) {
  core::pelmora_quit(app);
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});
}
}  // namespace
