// Drives the command bridge in real WebKit windows: test pages post commands through
// window.__PELMORA_IPC__ and report what they got back with the own command "test_report".
// Usage: bridge_harness suite   windows "main" and "other" run their suites; prints REPORT lines
//        bridge_harness quit    the page calls pelmora_quit; prints EXIT-EVENT on the Exit event
//        bridge_harness bench   rounds of sequential round trips, alternating with a bare
//                               custom-scheme fetch; prints REPORT with the means and p50/p99
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "context/authority.hpp"
#include "core/commands.hpp"
#include "presence/presence.hpp"
#include "shell/gtk/run.hpp"
#include "shell/plugins/plugins.hpp"
#include "tray/tray_menu.hpp"
#include "update/updates.hpp"

namespace {
std::string g_scenario;
std::string g_pages;  // directory of the test pages
int g_reports = 0;

// Serves the test pages as the application's own files.
class PageDir final : public shell::AssetProvider {
 public:
  void setup(shell::App&) override {}
  std::optional<std::string> get(std::string_view key) const override {
    std::ifstream in(g_pages + shell::normalise_key(key), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::pair<std::string, std::string_view>> entries() const override { return {}; }
  std::vector<shell::ScriptHash> policy_hashes(std::string_view) const override { return {}; }
};

// The baseline of the bridge bench: a scheme that answers every request at once from memory,
// with the same cross-origin header the bridge sends.
void register_bare_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(
      context, "bare",
      +[](WebKitURISchemeRequest* request, gpointer) {
        static const char kBody[] = "false";
        GInputStream* stream =
            g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, sizeof kBody - 1);
        webkit_uri_scheme_response_set_content_type(response, "application/json");
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", "app://localhost");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
      },
      nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
}

common::Status open_window(shell::App& app, const std::string& label, const std::string& page) {
  shell::WindowDefinition definition;
  definition.label = label;
  definition.url = page;
  definition.decorations = false;
  auto window = app.create_window(definition);
  if (!window) return common::fail(window.error());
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
      if (++g_reports == (g_scenario == "suite" ? 2 : 1)) app.exit(0);
      return;
    }
    table(app, std::move(call), responder);
  };
  builder.setup = [](shell::App& app) -> common::Status {
    if (g_scenario == "quit") return open_window(app, "main", "quit.html");
    if (g_scenario == "bench") return open_window(app, "main", "bench.html");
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
  context.assets = std::make_unique<PageDir>();
  shell::gtk::run(std::move(builder), std::move(context),
                  std::vector<std::string>(argv, argv + argc), register_bare_scheme);
}
