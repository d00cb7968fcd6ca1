// The tray popup page in a real WebKit window labelled "tray-menu", served by the bundle asset
// provider as the executable serves it. A checks script, injected at document start, drives
// the page's hooks and reads what the page sent with the test command "test_calls"; it ends the
// run with "test_done". The popup's commands get fixed replies:
//   pelmora_tray_ready   a snapshot (rev 1, platform "linux", launch at login available)
//   pelmora_tray_action  "closeToTray": the settings with the new value; "launchAtLogin": an
//                        error; any other action: null
//   anything else        null
// Usage: popup_harness <checks.js>; exits 0 when every check passed.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "context/authority.hpp"
#include "shell/gtk/run.hpp"
#include "shell/plugins/plugins.hpp"
#include "update/bundle_assets.hpp"

namespace {
using nlohmann::json;

class NoCatalog final : public shell::AssetProvider {
 public:
  void setup(shell::App&) override {}
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::pair<std::string, std::string_view>> entries() const override { return {}; }
  std::vector<shell::ScriptHash> policy_hashes(std::string_view) const override { return {}; }
};

json g_calls = json::array();

json settings(bool close_to_tray) {
  return {
      {"closeToTray", close_to_tray}, {"launchAtLogin", false}, {"launchAtLoginAvailable", true}};
}

void handle(shell::App& app, const shell::Invoke& call, shell::Responder& reply) {
  if (call.command == "test_calls") {
    reply.resolve(std::exchange(g_calls, json::array()));
    return;
  }
  if (call.command == "test_done") {
    const json& failures = call.args.value("failures", json::array());
    for (const auto& failure : failures) std::printf("FAIL %s\n", failure.dump().c_str());
    std::printf("%zu checks passed, %zu failed\n", call.args.value("passed", size_t{0}),
                failures.size());
    std::fflush(stdout);
    reply.resolve(nullptr);
    app.exit(failures.empty() ? 0 : 1);
    return;
  }
  g_calls.push_back(
      {{"command", call.command}, {"args", call.args}, {"window", call.window_label}});
  if (call.command == "pelmora_tray_ready") {
    reply.resolve({{"labels", nullptr},
                   {"platform", "linux"},
                   {"rev", 1},
                   {"settings", settings(true)},
                   {"status", nullptr},
                   {"version", "0.8.27"}});
  } else if (call.command == "pelmora_tray_action" &&
             call.args.value("action", "") == "closeToTray") {
    reply.resolve(settings(call.args.value("value", false)));
  } else if (call.command == "pelmora_tray_action" &&
             call.args.value("action", "") == "launchAtLogin") {
    reply.reject("autostart unavailable");
  } else {
    reply.resolve(nullptr);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: popup_harness <checks.js>\n");
    return 64;
  }
  std::ifstream in(argv[1]);
  std::stringstream checks;
  checks << in.rdbuf();
  if (!in || checks.str().empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 66;
  }

  shell::Builder builder;
  for (auto& plugin : shell::plugins::core_plugins()) builder.plugin(std::move(plugin));
  builder.command_handler = [](shell::App& app, shell::Invoke call,
                               std::shared_ptr<shell::Responder> responder) {
    handle(app, call, *responder);
  };
  builder.setup = [script = checks.str()](shell::App& app) -> common::Status {
    shell::WindowDefinition popup;
    popup.label = "tray-menu";
    popup.url = "__tray/index.html";
    popup.width = 340;
    popup.height = 440;
    popup.decorations = false;
    popup.init_scripts = {script};
    if (auto window = app.create_window(popup); !window) return common::fail(window.error());
    return {};
  };

  shell::ApplicationContext context;
  context.product_name = "Pelmora";
  context.version = "0.8.27";
  context.identifier = "io.pelmora.test";
  context.authority = context::make_permission_authority();
  context.csp = {{"default-src", "'self'"}, {"script-src", "'self'"},
                 {"style-src", "'self'"},   {"font-src", "'self'"},
                 {"img-src", "'self'"},     {"connect-src", "'self' ipc:"}};
  auto updates = std::make_shared<update::Updates>(update::Updates::open(context.identifier));
  context.assets = update::make_bundle_assets(std::make_unique<NoCatalog>(), updates);
  shell::gtk::run(std::move(builder), std::move(context),
                  std::vector<std::string>(argv, argv + argc));
}
