#include "core/run.hpp"

#include <string>
#include <vector>

namespace core {
void run(shell::RunFunction run_app, int argc, char** argv) {
  shell::Builder builder;
  shell::ApplicationContext context;
  run_app(std::move(builder), std::move(context), std::vector<std::string>(argv, argv + argc));
  shell::fatal("event loop returned");
}
}  // namespace core
