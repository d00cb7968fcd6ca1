#include "shell/gtk/run.hpp"

#include <gtk/gtk.h>

#include "shell/fatal.hpp"
#include "shell/gtk/gtk_app.hpp"

namespace shell::gtk {
void run(Builder&& builder, ApplicationContext&& context, std::vector<std::string> args) {
  // Window placement needs global positions, which only the X11 backend gives.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) fatal("pelmora: cannot open display");
  // Lives until the process ends; the exit path never returns here.
  auto* app = new GtkApp(std::move(builder), std::move(context), std::move(args));
  app->build();
  app->run_loop();
}
}  // namespace shell::gtk
