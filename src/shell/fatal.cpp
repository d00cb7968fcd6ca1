#include "shell/fatal.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "common/demangle.hpp"
#include "shell/state.hpp"

namespace shell {
namespace {
std::function<void(std::string_view)>& hook() {
  static std::function<void(std::string_view)> h;
  return h;
}

std::function<void(std::string_view, std::exception_ptr)>& escaped_hook() {
  static std::function<void(std::string_view, std::exception_ptr)> h;
  return h;
}
}  // namespace

void set_fatal_hook(std::function<void(std::string_view)> h) {
  hook() = std::move(h);
}

void set_escaped_exception_hook(std::function<void(std::string_view, std::exception_ptr)> h) {
  escaped_hook() = std::move(h);
}

void report_escaped_exception(std::string_view thread) noexcept {
  if (!escaped_hook()) return;
  try {
    escaped_hook()(thread, std::current_exception());
  } catch (...) {
    // Reporting is best effort; the thread's owner carries on either way.
  }
}

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fflush(stdout);
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  // One fatal error is reported; the process ends when its report is done.
  static std::atomic<bool> reporting{false};
  static thread_local bool reporting_here = false;
  if (hook()) {
    if (!reporting.exchange(true)) {
      reporting_here = true;
      try {
        hook()(message);
      } catch (...) {
      }
    } else if (!reporting_here) {
      // Another thread reports its own and then ends the process: not cut short from here.
      std::this_thread::sleep_for(kFatalReportBound);
    }
  }
  std::_Exit(101);
}

std::string type_name(const std::type_info& type) {
  return common::demangle(type.name());
}
}  // namespace shell
