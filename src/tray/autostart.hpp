// The launch-at-login entry: an XDG autostart desktop file named after the identifier.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "common/desktop_entry.hpp"
#include "common/result.hpp"
#include "shell/app.hpp"

namespace autostart {
// The launch-at-login plug-in (XDG autostart entry).
shell::Plugin plugin(std::vector<std::string> launch_args);
common::Status enable(shell::App& app);
common::Status disable(shell::App& app);
common::Result<bool> is_enabled(shell::App& app);

// Registered by the plug-in: the arguments the entry launches the program with.
struct LaunchAtLogin {
  std::vector<std::string> args;
};

// $XDG_CONFIG_HOME/autostart when that is an absolute path, else ~/.config/autostart.
common::Result<std::filesystem::path> autostart_dir();

// The entry's program, Exec quoting and escapes are those of every desktop entry of ours.
using common::desktop_entry::exec_line;
using common::desktop_entry::program_path;
using common::desktop_entry::quote_argument;
}  // namespace autostart
