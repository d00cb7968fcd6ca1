#include "shell/gtk/run.hpp"

#include <gtk/gtk.h>

#include "shell/fatal.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/tray_icon.hpp"

namespace shell::gtk {
void run(Builder&& builder, ApplicationContext&& context, std::vector<std::string> args,
         WebContextHook on_web_context) {
  // Window placement needs global positions, which only the X11 backend gives.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) fatal("pelmora: cannot open display");
  builder.manage<TrayHost>(make_tray_host());
  // Lives until the process ends; the exit path never returns here.
  auto* app = new GtkApp(std::move(builder), std::move(context), std::move(args),
                         std::move(on_web_context));
  app->build();
  app->run_loop();
}

void run(Builder&& builder, ApplicationContext&& context, std::vector<std::string> args) {
  run(std::move(builder), std::move(context), std::move(args), {});
}
}  // namespace shell::gtk
