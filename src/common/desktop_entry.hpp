// Desktop Entry files: Exec quoting, string escapes and the program an entry starts.
#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace common::desktop_entry {
// The program an entry starts: the AppImage when "APPIMAGE" names one, else this executable.
Result<std::filesystem::path> program_path();

// One argument of an Exec line, quoted when the desktop entry rules ask for it.
std::string quote_argument(std::string_view arg);
// The escapes of a string value, applied after the argument quoting; a leading space is
// escaped too, as readers drop blanks after "=".
std::string escape_value(std::string_view value);
// The Exec value as written in the file (string escapes applied).
std::string exec_line(std::string_view program, std::span<const std::string> args);
// An application entry; `extra` lines (each ending in a newline) follow the common ones.
std::string application(std::string_view name, std::string_view exec, std::string_view extra = {});
}  // namespace common::desktop_entry
