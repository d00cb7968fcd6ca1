/*
 * Tests the maintenance flags and the repair and uninstall commands. mode_of picks a mode from an
 * argument list, and forward sends it to main. pelmora_repair deletes the bundles directory under
 * the data home, then uses a Restart pair, a target lookup and a starter, to run the program
 * again. It requests exit code 0 only when that start succeeds. RepairTest points XDG_DATA_HOME
 * into a temporary directory so that deletions stay inside it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/maintenance.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace {
using core::maintenance::mode_of;

TEST(Maintenance, FirstFlagWinsAndOnlyWholeArgumentsCount) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string_view> mode;
  };
  // Only the exact whole arguments --repair and --uninstall count, the earliest one decides, and
  // the scan starts at the first entry.
  const Case cases[] = {
      {{"pelmora"}, std::nullopt},
      {{"pelmora", "--repair", "--uninstall"}, "repair"},
      {{"pelmora", "--uninstall", "--repair"}, "uninstall"},
      {{"pelmora", "--repair=1", "-repair", "--Repair", "--uninstalls"}, std::nullopt},
      {{"--repair"}, "repair"},  // the program path is walked too
  };
  for (const auto& c : cases) EXPECT_EQ(mode_of(c.args), c.mode);
}

TEST(Maintenance, ForwardEmitsTheFirstFlagToMainOnly) {
  shell::testing::FakeApp app;
  core::maintenance::forward(app, std::vector<std::string>{"x", "--uninstall", "--repair"});
  // An argument list without a maintenance flag emits nothing, so only the first call's event is
  // recorded.
  core::maintenance::forward(app, std::vector<std::string>{"x", "--tray"});
  ASSERT_EQ(app.emitted.size(), 1u);
  EXPECT_EQ(app.emitted[0].target, "main");
  EXPECT_EQ(app.emitted[0].event, "pelmora-maintenance");
  EXPECT_EQ(app.emitted[0].payload, "uninstall");
}

TEST(Maintenance, UninstallAlwaysRefusesAndRemovesNothing) {
  shell::testing::FakeApp app;
  for (bool delete_data : {true, false}) {
    auto result = core::maintenance::pelmora_uninstall(app, delete_data);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "removing the app from here is a Windows feature");
  }
  EXPECT_TRUE(app.exit_codes.empty());
}

class RepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (tmp.path() / "data").c_str(), 1);
    app.ctx.identifier = "io.pelmora.test";
    // This builds what repair must remove: a version subdirectory holding a file, plus a state
    // file, all under the identifier's bundles directory.
    std::filesystem::create_directories(bundles / "1.2.0");
    std::ofstream(bundles / "state.json") << "{}";
    std::ofstream(bundles / "1.2.0" / "index.html") << "x";
  }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

  // Records what a repair asks to start, and answers `started`.
  core::maintenance::Restart restart(common::Result<std::string> target, common::Status started) {
    return {[target] { return target; },
            [this, started](const std::string& exe) {
              this->started.push_back(exe);
              return started;
            }};
  }

  test_support::TempDir tmp;
  const std::filesystem::path bundles = tmp.path() / "data" / "io.pelmora.test" / "bundles";
  shell::testing::FakeApp app;
  std::vector<std::string> started;
};

TEST_F(RepairTest, RemovesTheBundlesRestartsAndExitsWithZero) {
  auto other = tmp.path() / "data" / "io.pelmora.test" / "web-storage";
  std::filesystem::create_directories(other);
  // An empty Status means the start succeeded.
  ASSERT_TRUE(core::maintenance::pelmora_repair(app, restart("/opt/pelmora/pelmora", {})));
  EXPECT_FALSE(std::filesystem::exists(bundles));
  EXPECT_TRUE(std::filesystem::exists(other));  // only the bundles go
  EXPECT_EQ(started, std::vector<std::string>{"/opt/pelmora/pelmora"});
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});
}

TEST_F(RepairTest, WithoutBundlesStillRestarts) {
  std::filesystem::remove_all(bundles);
  ASSERT_TRUE(core::maintenance::pelmora_repair(app, restart("/opt/pelmora/pelmora", {})));
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});
}

TEST_F(RepairTest, FailuresAreRepliedAndTheShellKeepsRunning) {
  struct Case {
    const char* name;
    common::Result<std::string> target;
    common::Status started;
    std::string reply;
    size_t starts;
  } cases[] = {
      {"executable path unknown",
       common::fail("No such file or directory"),
       {},
       "No such file or directory",
       0},
      {"start fails", "/opt/pelmora/pelmora", common::fail("Permission denied"),
       "restart Pelmora: Permission denied", 1},
  };
  // A failed target lookup is replied with its own text and starts nothing, and a failed start
  // gets the restart prefix. In both cases the bundles are gone and no exit is requested.
  for (const auto& c : cases) {
    // SetUp is rerun for each case because the previous case already deleted the bundles.
    SetUp();
    started.clear();
    auto result = core::maintenance::pelmora_repair(app, restart(c.target, c.started));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.reply) << c.name;
    EXPECT_EQ(started.size(), c.starts) << c.name;
    EXPECT_FALSE(std::filesystem::exists(bundles)) << c.name;  // deleted all the same
    EXPECT_TRUE(app.exit_codes.empty()) << c.name;
  }
}

TEST_F(RepairTest, AnExecutableThatCannotStartIsRepliedWithItsReason) {
  auto missing = (tmp.path() / "gone" / "pelmora").string();
  // Only the target lookup is given, so the Restart's own starter runs, and the error for the
  // missing path comes back with the same prefix.
  auto result = core::maintenance::pelmora_repair(
      app, {[missing]() -> common::Result<std::string> { return missing; }});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "restart Pelmora: No such file or directory");
  EXPECT_TRUE(app.exit_codes.empty());
}

TEST(Maintenance, RestartTargetPrefersAnExistingAppImageFile) {
  test_support::TempDir tmp;
  const auto& dir = tmp.path();
  auto image = dir / "Pelmora.AppImage";
  std::ofstream(image) << "x";
  ::setenv("APPIMAGE", image.c_str(), 1);
  // APPIMAGE is used only when it names an existing file; a directory falls back to the link
  // target of /proc/self/exe.
  EXPECT_EQ(core::maintenance::restart_target(), image.string());
  ::setenv("APPIMAGE", dir.c_str(), 1);  // a directory is not the executable
  EXPECT_EQ(core::maintenance::restart_target(),
            std::filesystem::read_symlink("/proc/self/exe").string());
  ::unsetenv("APPIMAGE");
}
}  // namespace
