// What a crash report records of this process and machine: loaded modules, the calling
// thread's stack, and the operating system and device.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace crash {
struct Module {
  std::string path;
  uint64_t image_addr = 0;  // lowest mapped address of the image
  uint64_t image_size = 0;
  std::string build_id;  // lower-case hex; empty when the image carries none
};

// The images mapped into this process now; the executable first, under its real path.
std::vector<Module> loaded_modules();

// Return addresses of the calling thread, innermost first, from inside this function on.
std::vector<uint64_t> capture_stack();

struct SystemInfo {
  std::string os_name;
  std::string os_version;
  std::string kernel_version;
  std::string arch;
  uint64_t memory_size = 0;
};

SystemInfo system_info();

// NAME and VERSION_ID of an os-release file's text (quotes removed; empty when absent).
void read_os_release(std::string_view text, SystemInfo& into);
}  // namespace crash
