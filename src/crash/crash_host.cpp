/*
 * Collects what a report needs about the running process and machine: the mapped ELF images
 * through dl_iterate_phdr, the calling thread's return addresses through backtrace, and the OS
 * name, version, kernel, architecture and memory size from uname, an os-release file and sysconf.
 */
#include "crash/crash_host.hpp"

#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "crash/elf_symbols.hpp"

namespace crash {
namespace {
// The image's extent spans all its PT_LOAD segments, and the load bias is added to get the mapped
// address. The build id is taken from the first note segment that yields one. Returning 0 keeps
// the iteration going.
int add_module(dl_phdr_info* info, size_t, void* data) {
  auto* modules = static_cast<std::vector<Module>*>(data);
  uint64_t low = std::numeric_limits<uint64_t>::max();
  uint64_t high = 0;
  std::string build_id;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD) {
      low = std::min<uint64_t>(low, ph.p_vaddr);
      high = std::max<uint64_t>(high, ph.p_vaddr + ph.p_memsz);
    } else if (ph.p_type == PT_NOTE && build_id.empty()) {
      build_id = build_id_in_notes(
          {reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr), ph.p_memsz});
    }
  }
  // Images without any loadable segment are skipped.
  if (high <= low) return 0;
  Module module;
  module.path = info->dlpi_name ? info->dlpi_name : "";
  module.image_addr = info->dlpi_addr + low;
  module.image_size = high - low;
  module.build_id = std::move(build_id);
  // A nameless image reached before any module was added is taken as the executable, and its path
  // is read through /proc/self/exe.
  if (modules->empty() && module.path.empty()) {
    std::error_code ec;
    module.path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  }
  // Images that still have no path are left out.
  if (!module.path.empty()) modules->push_back(std::move(module));
  return 0;
}
}  // namespace

std::vector<Module> loaded_modules() {
  std::vector<Module> modules;
  dl_iterate_phdr(&add_module, &modules);
  return modules;
}

std::vector<uint64_t> capture_stack() {
  void* frames[128];
  // Stacks deeper than 128 return addresses are cut.
  int n = backtrace(frames, 128);
  std::vector<uint64_t> out;
  for (int i = 0; i < n; ++i) out.push_back(reinterpret_cast<uint64_t>(frames[i]));
  return out;
}

void read_os_release(std::string_view text, SystemInfo& into) {
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    // One pair of matching quotes is stripped, so NAME="Example OS" gives Example OS. Lines
    // without '=' are skipped, and a later key overwrites an earlier one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (key == "NAME") into.os_name = value;
    if (key == "VERSION_ID") into.os_version = value;
  }
}

SystemInfo system_info() {
  SystemInfo info;
  utsname uts{};
  if (::uname(&uts) == 0) {
    info.os_name = uts.sysname;
    info.kernel_version = uts.release;
    info.arch = uts.machine;
  }
  // Only the first readable os-release file is used.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    read_os_release(text.str(), info);
    break;
  }
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page_size = ::sysconf(_SC_PAGESIZE);
  // The memory size stays 0 unless both sysconf calls succeed.
  if (pages > 0 && page_size > 0)
    info.memory_size = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
  return info;
}
}  // namespace crash
