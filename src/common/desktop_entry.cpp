#include "common/desktop_entry.hpp"

#include <cstdlib>

namespace common::desktop_entry {
namespace fs = std::filesystem;

Result<fs::path> program_path() {
  std::error_code ec;
  // Only an existing file counts: the entry must start something that is there.
  if (const char* image = std::getenv("APPIMAGE");
      image && *image == '/' && fs::is_regular_file(image, ec))
    return fs::path(image);
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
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
      case ' ':
        // Blanks after "=" are not part of a value: a leading one is written as an escape.
        out += out.empty() ? "\\s" : " ";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string exec_line(std::string_view program, std::span<const std::string> args) {
  std::string line = quote_argument(program);
  for (const auto& a : args) line += " " + quote_argument(a);
  return escape_value(line);
}

std::string application(std::string_view name, std::string_view exec, std::string_view extra) {
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + escape_value(name) +
         "\nExec=" + std::string(exec) + "\nTerminal=false\nStartupNotify=false\n" +
         std::string(extra);
}
}  // namespace common::desktop_entry
