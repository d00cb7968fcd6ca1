/*
 * Handles the repair and uninstall maintenance modes. mode_of reads the flag from an argument
 * list. It serves both the page query for this process and forward, which handles a later launch's
 * arguments. pelmora_repair deletes the downloaded bundles, starts a new copy of the program
 * through the given Restart and exits. pelmora_uninstall only ever fails here.
 */
#include "core/maintenance.hpp"

#include <cstdlib>
#include <filesystem>

#include "pelmora/build_config.hpp"
#include "update/updates.hpp"

namespace core::maintenance {
namespace fs = std::filesystem;

std::optional<std::string_view> mode_of(std::span<const std::string> args) {
  // The first of "--repair" or "--uninstall" in argument order decides; later flags are ignored.
  for (const auto& arg : args) {
    if (arg == "--repair") return "repair";
    if (arg == "--uninstall") return "uninstall";
  }
  return std::nullopt;
}

std::optional<std::string_view> pelmora_maintenance_mode(const shell::App& app) {
  return mode_of(app.args());
}

void forward(shell::App& app, std::span<const std::string> args) {
  if (auto mode = mode_of(args))
    common::ignore(app.emit_to("main", "pelmora-maintenance", nlohmann::json(std::string(*mode))),
                   "events are fire and forget: no window to receive one is no error");
}

common::Result<std::string> restart_target() {
  std::error_code ec;
  // An AppImage is restarted through its image file, when that variable names an existing regular
  // file. Otherwise the executable's own path is read from /proc.
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) {
    if (fs::is_regular_file(appimage, ec)) return std::string(appimage);
  }
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return common::fail(ec.message());
  return exe.string();
}

common::Status pelmora_repair(shell::App& app, const Restart& restart) {
  std::string identifier = app.context().identifier;
  if (identifier.empty()) identifier = build_config::kIdentifier;
  if (auto data = update::local_data_dir(identifier)) {
    std::error_code ignored;
    // The identifier falls back to the build's when the context has none. Removal errors are
    // ignored, and the bundles are gone before the restart is even attempted.
    fs::remove_all(*data / "bundles", ignored);
  }
  auto exe = PELMORA_TRY(restart.target());
  // If the target or the start fails, the error is returned and this process keeps running. It
  // exits with 0 only after a successful start.
  if (auto started = restart.start(exe); !started)
    return common::fail("restart Pelmora: " + started.error());
  app.exit(0);
  return {};
}

// Always fails, whatever the arguments.
common::Status pelmora_uninstall(shell::App&, bool) {
  return common::fail("removing the app from here is a Windows feature");
}
}  // namespace core::maintenance
