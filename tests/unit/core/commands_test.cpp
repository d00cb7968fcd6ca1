/*
 * Drives core::command_handler with a table of invocations and compares each reply with an
 * expected error text or JSON value. Each invocation names a command, its arguments and the
 * calling window. The fixture manages update, presence and tray-menu state on a fake application,
 * so failures come from argument reading and window rules, not from missing state. Further tests
 * cover taking the pending tray target, quit, the build-info reply and dispatch on an application
 * that manages no state.
 */
#include <gtest/gtest.h>

#include "core/commands.hpp"
#include "presence/presence.hpp"
#include "support/fake_app.hpp"
#include "support/recording_responder.hpp"
#include "tray/tray_menu.hpp"
#include "update/updates.hpp"

namespace {
using nlohmann::json;
using shell::testing::FakeApp;
using shell::testing::RecordingResponder;

// Fixture whose app manages the three states the tested commands read.
class CommandTable : public ::testing::Test {
 protected:
  void SetUp() override {
    app.manage(std::make_shared<update::Updates>(update::Updates::open("io.pelmora.test")));
    app.manage(std::make_shared<discord::Presence>(discord::Presence::start()));
    app.manage(std::make_shared<tray_menu::TrayMenu>());
  }

  // Each call gets its own responder and blocks until it replies, which also covers commands that
  // answer from a worker thread.
  RecordingResponder::Reply call(std::string command, json args = json::object(),
                                 std::string window = "main") {
    auto responder = std::make_shared<RecordingResponder>();
    core::command_handler()(app, shell::Invoke{command, std::move(args), std::move(window), true},
                            responder);
    return responder->wait();
  }

  FakeApp app;
};

// One table row: command, arguments, calling window and expected outcome.
struct Case {
  const char* command;
  json args;
  const char* window;
  // Either the error text, or (when empty) the JSON reply below.
  std::string error;
  json value = nullptr;
};

TEST_F(CommandTable, ArgumentsAreReadBeforeTheCallingWindowRule) {
  const std::string kMissing = "missing required value";
  // Rows come in pairs: a bad argument fails even from a window the command would refuse, and a
  // good argument from that window then fails on the window rule. For example, pelmora_uninstall
  // without deleteData fails on the argument in "main", while deleteData false from "other"
  // reaches the window refusal. The last two rows differ from real names only by case or a
  // trailing blank and are unknown.
  const Case cases[] = {
      {"pelmora_uninstall", json::object(), "main",
       "invalid argument deleteData of command pelmora_uninstall: " + kMissing},
      {"pelmora_uninstall",
       {{"deleteData", "yes"}},
       "main",
       "invalid argument deleteData of command pelmora_uninstall: expected a boolean"},
      {"pelmora_uninstall",
       {{"deleteData", false}},
       "other",
       "removing the app from here is a Windows feature"},
      {"pelmora_tray_action",
       {{"action", "hide"}, {"value", "x"}},
       "main",
       "invalid argument value of command pelmora_tray_action: expected a boolean"},
      {"pelmora_tray_action",
       {{"action", "hide"}, {"value", nullptr}},
       "main",
       "only the tray menu"},
      {"pelmora_tray_action",
       {{"action", 3}},
       "tray-menu",
       "invalid argument action of command pelmora_tray_action: expected a string"},
      {"pelmora_tray_layout",
       {{"menu", 100}},
       "main",
       "invalid argument notice of command pelmora_tray_layout: " + kMissing},
      {"pelmora_tray_layout", {{"menu", 100}, {"notice", 2.5}}, "main", "only the tray menu"},
      {"pelmora_tray_status", json::object(), "other",
       "invalid argument status of command pelmora_tray_status: " + kMissing},
      {"pelmora_tray_status", {{"status", nullptr}}, "main", "status too large"},
      {"pelmora_tray_status", {{"status", {1, 2}}}, "other", "only the game window"},
      {"pelmora_tray_labels",
       {{"locale", "en"}},
       "main",
       "invalid argument labels of command pelmora_tray_labels: " + kMissing},
      {"pelmora_tray_labels", {{"locale", "en"}, {"labels", "x"}}, "main", "labels too large"},
      {"pelmora_tray_settings", {{"key", "closeToTray"}}, "other", "not from this window"},
      {"pelmora_tray_settings",
       {{"value", 1}},
       "main",
       "invalid argument value of command pelmora_tray_settings: expected a boolean"},
      {"pelmora_tray_ready", json::object(), "main", "only the tray menu"},
      {"discord_presence_update", json::object(), "main",
       "invalid argument generation of command discord_presence_update: " + kMissing},
      {"discord_presence_update",
       {{"generation", -1}},
       "main",
       "invalid argument generation of command discord_presence_update: invalid value: integer "
       "`-1`, expected u64"},
      {"discord_presence_update",
       {{"generation", 1.5}},
       "main",
       "invalid argument generation of command discord_presence_update: invalid type: floating "
       "point `1.5`, expected u64"},
      {"discord_presence_update",
       {{"generation", 1}, {"payload", {{"applicationId", 1}}}},
       "other",
       "invalid argument payload of command discord_presence_update: invalid type: integer `1`, "
       "expected a string"},
      {"discord_presence_update",
       {{"generation", 1}, {"payload", nullptr}},
       "other",
       "INVALID_ACTIVITY"},
      // Members named like context inputs are the page's and are ignored.
      {"discord_presence_begin", {{"state", 5}}, "other", "FORBIDDEN"},
      {"pelmora_update_ready", {{"updates", "x"}}, "other", "", nullptr},
      {"apple_sign_in_available", json::object(), "other", "", false},
      {"game_center_available", {{"x", 1}}, "main", "", false},
      {"pelmora_maintenance_mode", json::object(), "main", "", nullptr},
      {"pelmora_tray_painted", json::object(), "other", "", nullptr},
      {"pelmora_tray_take_open", json::object(), "tray-menu", "", nullptr},
      {"pelmora_tray_bench_show", json::object(), "main", "bench only"},
      // The four tasks read their arguments on a worker.
      {"apple_sign_in", json::object(), "main",
       "invalid argument nonce of command apple_sign_in: " + kMissing},
      {"apple_sign_in", {{"nonce", "n"}}, "main", "unsupported"},
      {"game_center_identity", json::object(), "main", "unsupported"},
      {"pelmora_update_bundle",
       {{"version", "1.0.0"}, {"url", "https://x"}},
       "main",
       "invalid argument signature of command pelmora_update_bundle: " + kMissing},
      {"pelmora_update_bundle",
       {{"version", "1"}, {"url", "u"}, {"signature", "s"}, {"objects", 4}},
       "main",
       "invalid argument objects of command pelmora_update_bundle: expected a string"},
      {"pelmora_update_shell",
       {{"url", "https://x"}},
       "main",
       "invalid argument signature of command pelmora_update_shell: " + kMissing},
      {"Pelmora_quit", json::object(), "main", "unknown command Pelmora_quit"},
      {"pelmora_quit ", json::object(), "main", "unknown command pelmora_quit "},
  };
  // A row with an empty error must succeed with exactly its value (null by default); any other row
  // must fail with exactly its text.
  for (const auto& c : cases) {
    auto reply = call(c.command, c.args, c.window);
    if (c.error.empty()) {
      EXPECT_TRUE(reply.ok) << c.command << ": " << reply.error;
      EXPECT_EQ(reply.value, c.value) << c.command;
    } else {
      EXPECT_FALSE(reply.ok) << c.command;
      EXPECT_EQ(reply.error, c.error) << c.command;
    }
  }
  // No row, whether it fails or succeeds, may ask the application to exit.
  EXPECT_TRUE(app.exit_codes.empty());
}

TEST_F(CommandTable, TakeOpenOnlyFromMainLeavesTheTargetForIt) {
  // Seeds the pending target directly in the managed tray-menu state.
  app.state<tray_menu::TrayMenu>().state.pending_open = "quests";
  // A take from the tray-menu window gets null and leaves the target in place.
  EXPECT_EQ(call("pelmora_tray_take_open", json::object(), "tray-menu").value, nullptr);
  // The default window is "main": the first take returns the target and the next gets null, so the
  // target is handed out once.
  EXPECT_EQ(call("pelmora_tray_take_open").value, "quests");
  EXPECT_EQ(call("pelmora_tray_take_open").value, nullptr);
}

TEST_F(CommandTable, QuitRepliesNullAndAsksForExitZero) {
  // Quit accepts any window, replies null and asks for exit code 0.
  auto reply = call("pelmora_quit", json::object(), "any-window");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, nullptr);
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});
}

TEST_F(CommandTable, BuildInfoIsByteIdenticalFromAnyWindow) {
  auto first = call("pelmora_build_info", json::object(), "main");
  auto second = call("pelmora_build_info", json::object(), "elsewhere");
  EXPECT_FALSE(first.text.empty());
  // Comparing the reply text, not only the parsed value, shows both windows receive the same
  // bytes.
  EXPECT_EQ(first.text, second.text);
  EXPECT_TRUE(first.text.starts_with(R"({"version":"0.8.27","buildId":)"));
}

TEST(CommandTableState, MissingStateIsTheShellsErrorNamingTheArgument) {
  // A bare FakeApp manages no state, so discord_presence_begin cannot obtain its argument named
  // state.
  FakeApp app;
  auto responder = std::make_shared<RecordingResponder>();
  // true means the name was recognised, even though the call then fails.
  EXPECT_TRUE(core::dispatch_command(app, shell::Invoke{"discord_presence_begin", {}, "main", true},
                                     responder));
  auto reply = responder->wait();
  EXPECT_EQ(reply.error, "state state of command discord_presence_begin is not available");
}

TEST(CommandTableState, UnknownNameRepliesNothing) {
  FakeApp app;
  auto responder = std::make_shared<RecordingResponder>();
  // false means the name was not recognised, and the responder is left unanswered.
  EXPECT_FALSE(
      core::dispatch_command(app, shell::Invoke{"pelmora_nope_x", {}, "main", true}, responder));
  EXPECT_FALSE(responder->replied());
}
}  // namespace
