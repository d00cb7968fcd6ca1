// The baseline of the start-up bench: a bare WebKitGTK window of the main window's size that
// loads the launcher page, with its style sheets, pictures and scripts, from memory through a
// custom scheme. Nothing else: no bundle store, plug-ins, bridge, tray or session bus.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "context/catalog.hpp"
#include "shell/bridge/content_type.hpp"

namespace {
std::map<std::string, std::string, std::less<>> g_files;

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto it = g_files.find(std::string_view(path ? path : ""));
  if (it == g_files.end()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(it->second.data(), gssize(it->second.size()), nullptr);
  const std::string type(shell::content_type_for(it->first));
  webkit_uri_scheme_request_finish(request, stream, gint64(it->second.size()), type.c_str());
  g_object_unref(stream);
}
}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // The same bytes the shell serves, decompressed before the window exists.
  auto catalog = context::embedded_catalog();
  for (const auto& [key, stored] : catalog->entries())
    if (auto bytes = catalog->get(key)) g_files.emplace(key, std::move(*bytes));

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "app");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/launcher/index.html");
  g_unix_signal_add(
      SIGTERM,
      +[](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  return 0;
}
