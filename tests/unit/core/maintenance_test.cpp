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

TEST(Maintenance, RestartTargetPrefersAnExistingAppImageFile) {
  test_support::TempDir tmp;
  const auto& dir = tmp.path();
  auto image = dir / "Pelmora.AppImage";
  std::ofstream(image) << "x";
  ::setenv("APPIMAGE", image.c_str(), 1);
  EXPECT_EQ(core::maintenance::restart_target(), image.string());
  ::setenv("APPIMAGE", dir.c_str(), 1);  // a directory is not the executable
  EXPECT_EQ(core::maintenance::restart_target(),
            std::filesystem::read_symlink("/proc/self/exe").string());
  ::unsetenv("APPIMAGE");
}
}  // namespace
