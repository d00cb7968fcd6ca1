// Drives the command bridge in real WebKit windows: test pages post commands through
// window.__PELMORA_IPC__ and report what they got back with the own command "test_report".
// Usage: bridge_harness suite   windows "main" and "other" run their suites; prints REPORT lines
//        bridge_harness quit    the page calls pelmora_quit; prints EXIT-EVENT on the Exit event
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "context/authority.hpp"
#include "core/commands.hpp"
#include "presence/presence.hpp"
#include "shell/gtk/run.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/plugins.hpp"
#include "tray/tray.hpp"
#include "update/updates.hpp"

namespace {
std::string g_scenario;
std::string g_pages;  // directory of the test pages
int g_reports = 0;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Serves the test pages as the application's own origin.
void serve_pages(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(
      context, "app",
      +[](WebKitURISchemeRequest* request, gpointer) {
        std::string path = webkit_uri_scheme_request_get_path(request);
        std::string body = read_file(g_pages + (path == "/" ? "/index.html" : path));
        GInputStream* stream = g_memory_input_stream_new_from_data(
            g_memdup2(body.data(), body.size()), gssize(body.size()), g_free);
        webkit_uri_scheme_request_finish(request, stream, gint64(body.size()),
                                         "text/html; charset=utf-8");
        g_object_unref(stream);
      },
      nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "app");
}

common::Status open_window(shell::App& app, const std::string& label, const std::string& page) {
  shell::WindowDefinition definition;
  definition.label = label;
  definition.url = "about:blank";
  definition.decorations = false;
  auto window = app.create_window(definition);
  if (!window) return common::fail(window.error());
  auto* web = dynamic_cast<shell::gtk::WebWindow*>(window->get());
  if (!web) return common::fail("not a web window");
  static bool served = false;
  if (!served) serve_pages(webkit_web_view_get_context(web->view()));
  served = true;
  webkit_web_view_load_uri(web->view(), ("app://localhost/" + page).c_str());
  return {};
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bridge_harness <suite|quit> <pages dir>\n");
    return 64;
  }
  g_scenario = argv[1];
  g_pages = argv[2];

  shell::Builder builder;
  for (auto& plugin : shell::plugins::core_plugins()) builder.plugin(std::move(plugin));
  builder.plugin(shell::plugins::opener());
  builder.plugin(shell::plugins::notification());
  builder.manage(std::make_shared<update::Updates>(update::Updates::open("io.pelmora.test")));
  builder.manage(std::make_shared<discord::Presence>(discord::Presence::start()));
  builder.manage(std::make_shared<tray_menu::TrayMenu>());

  auto table = core::command_handler();
  builder.command_handler = [table](shell::App& app, shell::Invoke call,
                                    std::shared_ptr<shell::Responder> responder) {
    if (call.command == "test_report") {
      std::printf("REPORT %s %s\n", call.window_label.c_str(), call.args.dump().c_str());
      std::fflush(stdout);
      responder->resolve(nullptr);
      if (++g_reports == 2) app.exit(0);
      return;
    }
    table(app, std::move(call), responder);
  };
  builder.setup = [](shell::App& app) -> common::Status {
    if (g_scenario == "quit") return open_window(app, "main", "quit.html");
    if (auto opened = open_window(app, "main", "main.html"); !opened) return opened;
    return open_window(app, "other", "other.html");
  };
  builder.on_event = [](shell::App&, shell::RunEvent& event) {
    if (event.kind == shell::RunEvent::Kind::Exit) {
      std::printf("EXIT-EVENT\n");
      std::fflush(stdout);
    }
  };

  shell::ApplicationContext context;
  context.product_name = "Pelmora";
  context.version = "0.8.27";
  context.identifier = "io.pelmora.test";
  context.authority = context::make_permission_authority();
  shell::gtk::run(std::move(builder), std::move(context),
                  std::vector<std::string>(argv, argv + argc));
}
