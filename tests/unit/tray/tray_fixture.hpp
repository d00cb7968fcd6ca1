// A fake application with the tray's managed state, and HOME and XDG dirs in a temp dir.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "common/atomic_file.hpp"
#include "fake_shell.hpp"
#include "tray/autostart.hpp"
#include "tray/prefs.hpp"
#include "tray/show_main.hpp"
#include "tray/tray_icon.hpp"
#include "tray/tray_menu.hpp"
#include "tray/window_memory.hpp"

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pelmora-tray-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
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
  void TearDown() override { std::filesystem::remove_all(dir); }

  fake::Log& log() { return *app.log; }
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

  std::filesystem::path dir;
  fake::App app;
  std::shared_ptr<fake::Window> main;
};
