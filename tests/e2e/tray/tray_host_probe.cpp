// Shows one tray icon through the real indicator library so that a bus peer can drive its
// menu: "Play" relabels the menu, "Quit Pelmora" ends the loop with status 0.
#include <gtk/gtk.h>

#include <cstdio>

#include "shell/gtk/tray_icon.hpp"
#include "tray/icon_files.hpp"

namespace {
int g_status = 3;
std::shared_ptr<shell::TrayIcon> g_icon;

std::vector<shell::TrayMenuEntry> entries(const char* first) {
  return {
      {"play", first, false, [] { (void)g_icon->set_menu(entries("Jouer")); }},
      {"", "", true, {}},
      {"quit", "Quit Pelmora", false,
       [] {
         g_status = 0;
         gtk_main_quit();
       }},
  };
}
}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  auto path = tray::write_icon_file(16);
  if (!path) {
    std::fprintf(stderr, "icon: %s\n", path.error().c_str());
    return 2;
  }
  auto host = shell::gtk::make_tray_host();
  auto icon = host->create({"pelmora", *path, "Pelmora", entries("Play"), {}});
  if (!icon) {
    std::fprintf(stderr, "tray: %s\n", icon.error().c_str());
    return 2;
  }
  g_icon = *icon;
  g_timeout_add_seconds(
      30,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  g_icon.reset();
  return g_status;
}
