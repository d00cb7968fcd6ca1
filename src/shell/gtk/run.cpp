#include "shell/gtk/run.hpp"

namespace shell::gtk {
void run(Builder&&, ApplicationContext&&, std::vector<std::string>) { fatal("not implemented"); }
}  // namespace shell::gtk
