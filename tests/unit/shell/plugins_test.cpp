/*
 * Drives the shell's core plugins, plus opener and notification, through their command tables
 * against a fake app. call looks the key up in each plugin in turn and runs the first handler
 * found with a recording responder. It returns that reply; a handler that doesn't reply, or a key
 * no plugin knows, fails the test. Tests then check the replies and the fake app's recorded state.
 */
#include <gtest/gtest.h>

#include "shell/plugins/plugins.hpp"
#include "support/fake_app.hpp"
#include "support/recording_responder.hpp"

namespace {
using nlohmann::json;
using shell::testing::FakeApp;
using shell::testing::RecordingResponder;

using Answer = RecordingResponder::Reply;

class Plugins : public ::testing::Test {
 protected:
  // Defaults to empty JSON arguments and a calling window labelled main.
  Answer call(const std::string& key, json args = json::object(), std::string label = "main") {
    for (auto& plugin : plugins) {
      auto it = plugin.commands.find(key);
      if (it == plugin.commands.end()) continue;
      auto capture = std::make_shared<RecordingResponder>();
      it->second(app, shell::Invoke{key, std::move(args), std::move(label), true}, capture);
      // The reply must already be sent when the handler returns; a pending answer counts as a
      // failure here.
      EXPECT_TRUE(capture->replied()) << key;
      if (!capture->replied()) return {};
      return capture->wait();
    }
    ADD_FAILURE() << "no handler for " << key;
    return {};
  }

  FakeApp app;
  // Built fresh for each test; if two plugins shared a key, the earlier one would win because call
  // stops at the first match.
  std::vector<shell::Plugin> plugins = [] {
    auto all = shell::plugins::core_plugins();
    all.push_back(shell::plugins::opener());
    all.push_back(shell::plugins::notification());
    return all;
  }();
};

// A label naming another window is refused, and an unknown calling window gives window not found.
// Commands without a label act on the calling window. Both maximize toggles flip the same state,
// and set_fullscreen fails without its value argument.
TEST_F(Plugins, WindowCommandsActOnlyOnTheCallingWindow) {
  auto main = app.add_window("main");
  auto other = app.add_window("other");
  EXPECT_TRUE(call("plugin:window|minimize", {{"label", "main"}}).ok);
  EXPECT_TRUE(main->minimized);
  auto refused = call("plugin:window|minimize", {{"label", "other"}});
  EXPECT_EQ(refused.error, "window other is not the calling window");
  EXPECT_FALSE(other->minimized);
  EXPECT_EQ(call("plugin:window|close", json::object(), "gone").error, "window not found");

  EXPECT_EQ(call("plugin:window|is_maximized").value, false);
  EXPECT_TRUE(call("plugin:window|toggle_maximize").ok);
  EXPECT_EQ(call("plugin:window|is_maximized").value, true);
  EXPECT_TRUE(call("plugin:window|internal_toggle_maximize").ok);
  EXPECT_EQ(call("plugin:window|is_maximized").value, false);

  EXPECT_EQ(call("plugin:window|set_fullscreen", {{"label", "main"}}).error,
            "invalid argument value of command plugin:window|set_fullscreen: missing required "
            "value");
  EXPECT_TRUE(call("plugin:window|set_fullscreen", {{"value", true}}).ok);
  EXPECT_EQ(call("plugin:window|is_fullscreen").value, true);
  // inner_size reports whatever the fake window holds, as a width/height object.
  main->inner_sz = {1296, 810};
  EXPECT_EQ(call("plugin:window|inner_size").value, (json{{"width", 1296}, {"height", 810}}));
}

// Page-created menus and trays and the mobile-only notification operations answer with an error
// rather than being absent, while the permission check answers true.
TEST_F(Plugins, OperationsWithNoMeaningHereAnswerAClearError) {
  app.add_window("main");
  EXPECT_EQ(call("plugin:menu|new").error,
            "menus created by the page are not available on this desktop");
  EXPECT_EQ(call("plugin:tray|new").error,
            "tray icons created by the page are not available on this desktop");
  EXPECT_EQ(call("plugin:notification|create_channel").error,
            "this notification operation exists only on mobile systems");
  EXPECT_EQ(call("plugin:notification|is_permission_granted").value, true);
}

// emit and emit_to both reach the fake app's emitted list, and the second records its target. A
// space in an event name fails emit, and quote and bracket characters fail listen.
TEST_F(Plugins, EventsGoToThePagesThroughTheShell) {
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "pelmora-x"}, {"payload", {1}}}).ok);
  EXPECT_TRUE(call("plugin:event|emit_to", {{"target", "main"}, {"event", "a:b/c_d"}}).ok);
  ASSERT_EQ(app.emitted.size(), 2u);
  EXPECT_EQ(app.emitted[1].target, "main");
  EXPECT_FALSE(call("plugin:event|emit", {{"event", "bad name"}}).ok);
  EXPECT_FALSE(call("plugin:event|listen", {{"event", "x');alert(1)//"}}).ok);
}

// The path helpers work on text alone. . and .. are folded and a trailing slash is dropped. join
// skips empty parts and fails on a non-string part. extname gives only the last extension, without
// its dot.
TEST_F(Plugins, PathOperationsAreLexical) {
  EXPECT_EQ(call("plugin:path|normalize", {{"path", "/a/./b/../c/"}}).value, "/a/c");
  EXPECT_EQ(call("plugin:path|join", {{"paths", {"a", "", "b/../c"}}}).value, "a/c");
  EXPECT_EQ(call("plugin:path|basename", {{"path", "/x/y.txt"}, {"ext", ".txt"}}).value, "y");
  EXPECT_EQ(call("plugin:path|extname", {{"path", "/x/y.tar.gz"}}).value, "gz");
  EXPECT_EQ(call("plugin:path|dirname", {{"path", "/x/y"}}).value, "/x");
  EXPECT_EQ(call("plugin:path|is_absolute", {{"path", "x"}}).value, false);
  EXPECT_FALSE(call("plugin:path|join", {{"paths", {"a", 1}}}).ok);
}

// image|new returns a resource id used by later calls, and after resources|close that id no longer
// resolves. An rgba buffer whose length isn't width × height × 4 is refused, e.g. 3 bytes for a
// 1×1 image.
TEST_F(Plugins, ImagesLiveUntilClosed) {
  auto made =
      call("plugin:image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(made.ok) << made.error;
  EXPECT_EQ(call("plugin:image|size", {{"rid", made.value}}).value,
            (json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ(call("plugin:image|rgba", {{"rid", made.value}}).value, (json{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(call("plugin:resources|close", {{"rid", made.value}}).ok);
  EXPECT_FALSE(call("plugin:image|size", {{"rid", made.value}}).ok);
  EXPECT_FALSE(call("plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}).ok);
}

TEST_F(Plugins, OpenerRefusesUrlsOutsideItsScopeBeforeLaunching) {
  // No authority: an empty scope refuses everything.
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://a.example/"}}).error,
            "Not allowed to open url https://a.example/");
  // A relative path is refused as no such item.
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", {{"path", "relative/x"}}).error,
            "no such item: relative/x");
}
}  // namespace
