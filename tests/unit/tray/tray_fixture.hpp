// A fake application with the tray's managed state, and HOME and XDG dirs in a temp dir.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "support/fake_app.hpp"
#include "support/fake_tray.hpp"
#include "support/temp_dir.hpp"
#include "tray/autostart.hpp"
#include "tray/prefs.hpp"
#include "tray/show_main.hpp"
#include "tray/tray_icon.hpp"
#include "tray/tray_menu.hpp"
#include "tray/window_memory.hpp"

using Log = std::vector<std::string>;
using shell::testing::FakeApp;
using shell::testing::FakeTrayHost;
using shell::testing::FakeTrayIcon;
using shell::testing::FakeWindow;

// The app as the tray rules' examples see it: named, with no monitors and no pointer, and
// windows that start shown at 100,50 with 1280x720.
class TrayApp : public FakeApp {
 public:
  TrayApp() {
    ctx.product_name = "Pelmora";
    ctx.version = "0.8.27";
    ctx.identifier = "io.pelmora.test";
    primary_index = std::nullopt;
    cursor = common::fail("no cursor");
  }
  static void at_rest(FakeWindow& w) {
    w.visible = true;
    w.outer_pos = w.inner_pos = {100, 50};
    w.outer_sz = w.inner_sz = {1280, 720};
  }
  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto w = FakeApp::add_window(label);
    at_rest(*w);
    return w;
  }
};

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("APPIMAGE");
    tray::MOVED = false;
    app.manage(std::make_shared<tray_menu::TrayMenu>());
    app.manage(std::make_shared<prefs::Store>(prefs::Store::open(dir / "cfg")));
    app.manage(std::make_shared<autostart::LaunchAtLogin>(autostart::LaunchAtLogin{{"--tray"}}));
    main = app.add_window("main");
  }

  // One 1920x1080 monitor, its panel 40 pixels high at the bottom, and the popup window on it.
  std::shared_ptr<FakeWindow> add_popup_on_full_hd() {
    app.monitor_list = {shell::Monitor{"m", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1}};
    app.primary_index = 0;
    return app.add_window("tray-menu");
  }

  Log& log() { return app.log; }
  tray_menu::State& state() { return app.state<tray_menu::TrayMenu>().state; }
  prefs::Store& store() { return app.state<prefs::Store>(); }
  std::filesystem::path prefs_file() const { return dir / "cfg" / "desktop-prefs.json"; }
  std::filesystem::path entry_file() const {
    return dir / "config" / "autostart" / "io.pelmora.test.desktop";
  }
  std::optional<prefs::Prefs> prefs_on_disk() const {
    auto text = common::read_file(prefs_file());
    if (!text) return std::nullopt;
    return prefs::parse(*text);
  }

  test_support::TempDir tmp;
  const std::filesystem::path dir = tmp.path();
  TrayApp app;
  std::shared_ptr<FakeWindow> main;
};
