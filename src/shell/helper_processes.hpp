// Finds the web engine's helper processes (network, web, GPU) among this process's children.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
// The fields of one /proc/<pid>/stat line that tell whose child a process is and whether it runs.
struct ProcStat {
  int pid = 0;
  std::string name;  // the kernel's short name, at most 15 bytes
  char state = '?';
  int parent = 0;
};

// "42 (WebKitWebProces) S 7 ..." -> {42, "WebKitWebProces", 'S', 7}; nullopt if malformed.
std::optional<ProcStat> parse_proc_stat(std::string_view line);

// A web engine helper of `parent` that has not ended (a zombie has ended).
bool is_running_helper(const ProcStat& stat, int parent);

// The pids of the running helpers of `parent`, read from /proc.
std::vector<int> running_helpers(int parent);
}  // namespace shell
