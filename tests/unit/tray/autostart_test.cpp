/*
 * Tests the autostart entry: how each argument is quoted for a desktop entry Exec line, how the
 * program path and the autostart directory are chosen from the environment, and that enabling
 * writes the entry file and disabling removes it. The TrayTest fixture supplies the temporary
 * directory, the environment and the app used here.
 */
#include "tray/autostart.hpp"

#include "tray_fixture.hpp"

namespace {
// Percent is always doubled. Spaces, quotes, dollar, backtick, backslash, apostrophe, tilde, shell
// punctuation and the empty string force double quotes. Inside those quotes only quote, dollar,
// backtick and backslash get a backslash.
TEST(QuoteArgument, DesktopEntryRules) {
  struct Case {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"/usr/bin/pelmora", "/usr/bin/pelmora"},
      {"--tray", "--tray"},
      {"/opt/My Games/pelmora", "\"/opt/My Games/pelmora\""},
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"$HOME", "\"\\$HOME\""},
      {"a`b", "\"a\\`b\""},
      {"a\\b", "\"a\\\\b\""},
      {"it's", "\"it's\""},
      {"100%", "100%%"},
      {"50% off", "\"50%% off\""},
      {"~/x", "\"~/x\""},
      {"a;b|c&d", "\"a;b|c&d\""},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart::quote_argument(c.arg), c.quoted) << c.arg;
}

TEST(ExecLine, StringEscapesFollowTheQuoting) {
  std::vector<std::string> args = {"--tray"};
  EXPECT_EQ(autostart::exec_line("/usr/bin/pelmora", args), "/usr/bin/pelmora --tray");
  // A literal backslash inside quotes ends up as four.
  EXPECT_EQ(autostart::exec_line("/opt/a\\b", args), "\"/opt/a\\\\\\\\b\" --tray");
  // A newline forces quoting and is then written as the two characters backslash and n.
  EXPECT_EQ(autostart::exec_line("/opt/a\nb", args), "\"/opt/a\\nb\" --tray");
}

class AutostartTest : public TrayTest {};

TEST_F(AutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
  auto image = dir / "Pelmora x86_64.AppImage";
  ASSERT_TRUE(common::write_file_atomic(image, "x"));
  // An existing image file named in APPIMAGE becomes the program, quoted in Exec because its name
  // has a space.
  setenv("APPIMAGE", image.c_str(), 1);
  EXPECT_EQ(autostart::is_enabled(app), false);
  ASSERT_TRUE(autostart::enable(app));
  EXPECT_EQ(autostart::is_enabled(app), true);
  EXPECT_EQ(common::read_file(entry_file()).value(),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Pelmora\nExec=\"" +
                image.string() + "\" --tray\nTerminal=false\nStartupNotify=false\n");
  ASSERT_TRUE(autostart::disable(app));
  EXPECT_EQ(autostart::is_enabled(app), false);
  EXPECT_TRUE(autostart::disable(app)) << "disabling twice is fine";
}

TEST_F(AutostartTest, ProgramIsThisExecutableWithoutAnAppImage) {
  // An APPIMAGE that names a missing file, or a relative path, is ignored, and the running
  // executable is used instead.
  setenv("APPIMAGE", (dir / "missing.AppImage").c_str(), 1);
  auto program = autostart::program_path();
  ASSERT_TRUE(program);
  EXPECT_EQ(*program, std::filesystem::read_symlink("/proc/self/exe"));
  setenv("APPIMAGE", "relative.AppImage", 1);
  EXPECT_EQ(*autostart::program_path(), std::filesystem::read_symlink("/proc/self/exe"));
}

TEST_F(AutostartTest, DirectoryRule) {
  EXPECT_EQ(autostart::autostart_dir().value(), dir / "config" / "autostart");
  // An empty or relative XDG_CONFIG_HOME is treated as unset and falls back to HOME/.config;
  // without HOME there is no directory at all.
  for (const char* config : {"", "relative/config"}) {
    setenv("XDG_CONFIG_HOME", config, 1);
    EXPECT_EQ(autostart::autostart_dir().value(), dir / "home" / ".config" / "autostart") << config;
  }
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(autostart::autostart_dir().value(), dir / "home" / ".config" / "autostart");
  unsetenv("HOME");
  EXPECT_FALSE(autostart::autostart_dir());
}

TEST_F(AutostartTest, PluginRegistersTheLaunchArguments) {
  TrayApp fresh;
  auto plugin = autostart::plugin({"--tray"});
  EXPECT_EQ(plugin.name, "autostart");
  ASSERT_TRUE(plugin.setup(fresh));
  EXPECT_EQ(fresh.state<autostart::LaunchAtLogin>().args, std::vector<std::string>{"--tray"});
}
}  // namespace
