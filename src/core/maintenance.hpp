// The maintenance flags ("--repair", "--uninstall") and the repair and uninstall actions.
#pragma once
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/restart.hpp"
#include "common/result.hpp"
#include "shell/app.hpp"

namespace core::maintenance {
// The first whole argument equal to a flag gives its mode; none otherwise.
std::optional<std::string_view> mode_of(std::span<const std::string> args);

// The mode of this process's own command line.
std::optional<std::string_view> pelmora_maintenance_mode(const shell::App& app);

// Sends a later launch's flag to window "main" as "pelmora-maintenance".
void forward(shell::App& app, std::span<const std::string> args);

// The executable a repair starts: "APPIMAGE" when it names a regular file, else the running one.
common::Result<std::string> restart_target();

// How a repair finds and starts the program afresh.
struct Restart {
  std::function<common::Result<std::string>()> target = restart_target;
  std::function<common::Status(const std::string& exe)> start = common::start_after_exit;
};

// Deletes the downloaded bundles, starts the program afresh once this instance has gone, exits.
common::Status pelmora_repair(shell::App& app, const Restart& restart = {});

// Always "removing the app from here is a Windows feature".
common::Status pelmora_uninstall(shell::App& app, bool delete_data);
}  // namespace core::maintenance
