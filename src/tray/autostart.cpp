#include "tray/autostart.hpp"

#include <unistd.h>

#include <cstdlib>

#include "common/atomic_file.hpp"
#include "tray/tray.hpp"

namespace autostart {
namespace {
namespace fs = std::filesystem;

bool absolute(const char* v) {
  return v && *v == '/';
}

// The escapes of a desktop entry string value, applied after the argument quoting.
std::string escape_value(std::string_view v) {
  std::string out;
  for (char c : v) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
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
  return common::fail("no home directory");
}

common::Result<fs::path> program_path() {
  std::error_code ec;
  // Only an existing file counts: the entry must start something that is there.
  if (const char* image = std::getenv("APPIMAGE");
      absolute(image) && fs::is_regular_file(image, ec))
    return fs::path(image);
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return common::fail(ec.message());
  return exe;
}

std::string quote_argument(std::string_view arg) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string body;
  for (char c : arg) {
    if (c == '%')
      body += "%%";  // a lone percent sign would be read as a field code
    else
      body += c;
  }
  if (!arg.empty() && arg.find_first_of(kReserved) == std::string_view::npos) return body;
  std::string out = "\"";
  for (char c : body) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string exec_line(std::string_view program, std::span<const std::string> args) {
  std::string line = quote_argument(program);
  for (const auto& a : args) line += " " + quote_argument(a);
  return escape_value(line);
}

std::string desktop_entry(std::string_view name, std::string_view exec) {
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + escape_value(name) +
         "\nExec=" + std::string(exec) + "\nTerminal=false\nStartupNotify=false\n";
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
  const auto& launch = app.state<LaunchAtLogin>();
  auto path = entry_path(app);
  if (!path) return common::fail(path.error());
  auto program = program_path();
  if (!program) return common::fail(program.error());
  return common::write_file_atomic(
      *path, desktop_entry(app.context().product_name, exec_line(program->string(), launch.args)));
}

common::Status disable(shell::App& app) {
  auto path = entry_path(app);
  if (!path) return common::fail(path.error());
  std::error_code ec;
  fs::remove(*path, ec);
  if (ec) return common::fail(ec.message());
  return {};
}

common::Result<bool> is_enabled(shell::App& app) {
  auto path = entry_path(app);
  if (!path) return common::fail(path.error());
  std::error_code ec;
  bool there = fs::exists(*path, ec);
  if (ec) return common::fail(ec.message());
  return there;
}
}  // namespace autostart
