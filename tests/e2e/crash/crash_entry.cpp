// The shell built with the crash-report address of the end-to-end tests and a forced crash:
// PELMORA_CRASH_TEST=fatal|segv|throw ends the run where the event loop would start.
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "core/run.hpp"
#include "shell/fatal.hpp"
#include "shell/gtk/run.hpp"
#include "shell/gtk/single_instance.hpp"

namespace {
int* volatile g_nowhere = nullptr;

[[gnu::noinline]] void write_through_null() {
  *g_nowhere = 1;
}

void run_or_crash(shell::Builder&& builder, shell::ApplicationContext&& context,
                  std::vector<std::string> args) {
  const char* mode = std::getenv("PELMORA_CRASH_TEST");
  std::string_view crash = mode ? mode : "";
  if (crash == "fatal") shell::fatal("crash test: forced fatal error");
  if (crash == "segv") write_through_null();
  if (crash == "throw") std::thread([] { throw std::runtime_error("crash test: escaped"); }).join();
  shell::gtk::run(std::move(builder), std::move(context), std::move(args));
}
}  // namespace

int main(int argc, char** argv) {
  core::run(&run_or_crash, &shell::gtk::claim_instance, argc, argv, PELMORA_CRASH_TEST_DSN);
}
