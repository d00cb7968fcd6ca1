/*
 * Tests bench-mode detection and setup_app. setup_app opens the preferences store, creates the
 * main window unless bench mode is on, registers the link scheme and records the launch-at-login
 * state in the tray menu. The fixture points HOME, the XDG directories and PATH into a temporary
 * directory and captures log lines, so the effects and warnings stay observable.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "common/log.hpp"
#include "context/context.hpp"
#include "core/setup.hpp"
#include "shell/plugins/deep_link.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"
#include "tray/prefs.hpp"
#include "tray/tray_menu.hpp"

namespace {
using shell::testing::FakeApp;

TEST(TrayBenchMode, SetToValidTextEvenEmpty) {
  struct Row {
    const char* value;
    bool bench;
  };
  // Unset gives false, and a set value counts only when its bytes are valid text, so an empty
  // value still turns bench mode on.
  for (const Row& row : {Row{nullptr, false}, Row{"", true}, Row{"30", true},
                         Row{"f\xC3\xBC\x6E\x66", true}, Row{"\xff", false}, Row{"\xC0\xAF", false},
                         Row{"\xED\xA0\x80", false}, Row{"\xE2\x82", false}}) {
    EXPECT_EQ(core::tray_bench_mode(row.value), row.bench) << (row.value ? row.value : "(unset)");
  }
}

struct SetupTest : testing::Test {
  FakeApp app;
  test_support::TempDir dir;
  test_support::ScopedEnv env;
  std::vector<std::string> warnings;
  SetupTest() {
    // The link registration writes under the data directory and runs "xdg-mime" from PATH.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
      env.set(name, (dir.path() / name).string());
    env.set("PATH", dir.path().string());
    common::log::set_sink([this](std::string_view line) { warnings.emplace_back(line); });
    app.ctx.identifier = "io.pelmora.sh";
    app.ctx.plugin_settings = {{"deep-link", {{"desktop", {{"schemes", {"pelmora"}}}}}}};
    (void)shell::deep_link::plugin().setup(app);
    app.ctx.windows = {context::main_window_definition()};
    shell::Monitor m;
    m.bounds = m.work_area = {{0, 0}, {1920, 1080}};
    app.monitor_list = {m};
    app.manage(std::make_shared<tray_menu::TrayMenu>());
    ::unsetenv("PELMORA_TRAY_BENCH");
  }
  ~SetupTest() override {
    ::unsetenv("PELMORA_TRAY_BENCH");
    common::log::set_sink(nullptr);
  }
  // Reads the recorded value under the menu's mutex; nullopt means setup never reached that step.
  std::optional<bool> launch_at_login() {
    auto& menu = app.state<tray_menu::TrayMenu>();
    std::lock_guard lock(menu.mutex);
    return menu.state.launch_at_login;
  }
};

TEST_F(SetupTest, OpensPreferencesCreatesMainAndRecordsLaunchAtLogin) {
  ASSERT_TRUE(core::setup_app(app).has_value());
  EXPECT_TRUE(app.registry().has<prefs::Store>());
  ASSERT_TRUE(app.fake_window("main"));
  EXPECT_TRUE(app.fake_window("main")->visible);
  EXPECT_TRUE(launch_at_login().has_value());
}

TEST_F(SetupTest, NoConfigDirectoryStillGivesAStore) {
  app.dirs_error = "no home";
  ASSERT_TRUE(core::setup_app(app).has_value());
  // Without directories the store still exists but has no file path.
  EXPECT_FALSE(app.state<prefs::Store>().path().has_value());
}

TEST_F(SetupTest, TrayBenchModeCreatesNoMainWindow) {
  ::setenv("PELMORA_TRAY_BENCH", "", 1);
  ASSERT_TRUE(core::setup_app(app).has_value());
  EXPECT_TRUE(app.created.empty());
  EXPECT_TRUE(launch_at_login().has_value());
}

TEST_F(SetupTest, MainWindowFailureEndsSetupBeforeTheLaterSteps) {
  // With no window definitions, main cannot be created, and launch-at-login staying nullopt shows
  // that the later steps were skipped.
  app.ctx.windows.clear();
  auto result = core::setup_app(app);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "window not found");
  EXPECT_FALSE(launch_at_login().has_value());
}
TEST_F(SetupTest, FailedLinkRegistrationOnlyWarns) {
  ASSERT_TRUE(core::setup_app(app).has_value());  // no "xdg-mime" on PATH
  EXPECT_TRUE(app.fake_window("main"));
  // The missing tool yields exactly one warning line, and setup still creates main and records
  // launch at login.
  EXPECT_EQ(
      std::count(warnings.begin(), warnings.end(), "Pelmora protocol registration unavailable"), 1);
  EXPECT_TRUE(launch_at_login().has_value());
}
}  // namespace
