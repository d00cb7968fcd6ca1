// The launch-at-login entry: an XDG autostart desktop file named after the identifier.
#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace autostart {
// Registered by the plug-in: the arguments the entry launches the program with.
struct LaunchAtLogin {
  std::vector<std::string> args;
};

// $XDG_CONFIG_HOME/autostart when that is an absolute path, else ~/.config/autostart.
common::Result<std::filesystem::path> autostart_dir();

// The program the entry starts: the AppImage when "APPIMAGE" names one, else this executable.
common::Result<std::filesystem::path> program_path();

// One argument of an Exec line, quoted when the desktop entry rules ask for it.
std::string quote_argument(std::string_view arg);
// The Exec value as written in the file (string escapes applied).
std::string exec_line(std::string_view program, std::span<const std::string> args);
// The whole desktop entry.
std::string desktop_entry(std::string_view name, std::string_view exec);
}  // namespace autostart
