#include "shell/fatal.hpp"

#include <cxxabi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "shell/state.hpp"

namespace shell {
namespace {
std::function<void(std::string_view)>& hook() {
  static std::function<void(std::string_view)> h;
  return h;
}
}  // namespace

void set_fatal_hook(std::function<void(std::string_view)> h) {
  hook() = std::move(h);
}

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fflush(stdout);
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  if (hook()) hook()(message);
  std::_Exit(101);
}

std::string type_name(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return name;
}
}  // namespace shell
