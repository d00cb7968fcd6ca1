/*
 * Writes, removes and checks the launch-at-login entry, a desktop file named after the app
 * identifier in the XDG autostart directory. The plug-in's setup stores the launch arguments as
 * LaunchAtLogin state, and enable reads them back, so enable needs that setup to have run first.
 * disable and is_enabled only need the identifier.
 */
#include "tray/autostart.hpp"

#include <unistd.h>

#include <cstdlib>

#include "common/atomic_file.hpp"

namespace autostart {
namespace {
namespace fs = std::filesystem;

// Only an absolute value counts, so an empty or relative XDG_CONFIG_HOME falls through to HOME.
bool absolute(const char* v) {
  return v && *v == '/';
}

common::Result<fs::path> entry_path(shell::App& app) {
  auto dir = autostart_dir();
  if (!dir) return dir;
  return *dir / (app.context().identifier + ".desktop");
}
}  // namespace

common::Result<fs::path> autostart_dir() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); absolute(config))
    return fs::path(config) / "autostart";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".config" / "autostart";
  // With neither variable usable, enable, disable and is_enabled all return this error.
  return common::fail("no home directory");
}

shell::Plugin plugin(std::vector<std::string> launch_args) {
  shell::Plugin p;
  p.name = "autostart";
  p.setup = [args = std::move(launch_args)](shell::App& app) -> common::Status {
    app.manage(std::make_shared<LaunchAtLogin>(LaunchAtLogin{args}));
    return {};
  };
  return p;
}

common::Status enable(shell::App& app) {
  // Reading this before the plug-in's setup has registered LaunchAtLogin is fatal.
  const auto& launch = app.state<LaunchAtLogin>();
  auto path = PELMORA_TRY(entry_path(app));
  auto program = PELMORA_TRY(program_path());
  return common::write_file_atomic(
      path, common::desktop_entry::application(app.context().product_name,
                                               exec_line(program.string(), launch.args)));
}

common::Status disable(shell::App& app) {
  auto path = PELMORA_TRY(entry_path(app));
  std::error_code ec;
  // Removing a file that is not there reports no error, so disabling twice succeeds.
  fs::remove(path, ec);
  if (ec) return common::fail(ec.message());
  return {};
}

common::Result<bool> is_enabled(shell::App& app) {
  auto path = PELMORA_TRY(entry_path(app));
  std::error_code ec;
  // Only the file's presence counts; its Exec line is not compared with the current program or
  // arguments.
  bool there = fs::exists(path, ec);
  if (ec) return common::fail(ec.message());
  return there;
}
}  // namespace autostart
