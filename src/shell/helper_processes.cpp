/*
 * Scans /proc for the web engine's helper processes that are children of a given process. Each
 * numeric entry's stat line goes through parse_proc_stat, and is_running_helper then filters on
 * parent, name prefix and state. Parsing and filtering are separate functions, so each can be
 * tried on a single line without reading /proc.
 */
#include "shell/helper_processes.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace shell {
namespace {
// Accepts only a whole decimal number. "42" gives 42, while "42a", "" or an out-of-range value
// give nullopt, because from_chars must consume every character without error.
std::optional<int> to_int(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view line) {
  // The name may itself hold spaces and parentheses: it ends at the last ')'.
  size_t open = line.find(" (");
  size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return std::nullopt;
  auto pid = to_int(line.substr(0, open));
  std::string_view rest = line.substr(close + 1);  // " S 7 ..."
  // After the name, at least " S 7" must follow: a space, the one state character, a space, then
  // the start of the parent field.
  if (!pid || rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
  std::string_view parent_text = rest.substr(3);
  // The parent field ends at the next space; when there is none, find gives npos and substr keeps
  // the rest.
  parent_text = parent_text.substr(0, parent_text.find(' '));
  auto parent = to_int(parent_text);
  if (!parent) return std::nullopt;
  return ProcStat{*pid, std::string(line.substr(open + 2, close - open - 2)), rest[1], *parent};
}

bool is_running_helper(const ProcStat& stat, int parent) {
  // The engine's helpers are WebKitNetworkProcess, WebKitWebProcess and WebKitGPUProcess.
  return stat.parent == parent && stat.name.starts_with("WebKit") && stat.state != 'Z' &&
         stat.state != 'X';
}

std::vector<int> running_helpers(int parent) {
  std::vector<int> pids;
  std::error_code ec;
  // Errors end the scan instead of throwing, so an unreadable /proc yields the pids gathered so
  // far, possibly none.
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!to_int(it->path().filename().native())) continue;
    std::ifstream in(it->path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;  // it ended meanwhile
    if (auto stat = parse_proc_stat(line); stat && is_running_helper(*stat, parent))
      pids.push_back(stat->pid);
  }
  return pids;
}
}  // namespace shell
