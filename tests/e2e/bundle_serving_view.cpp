// Serves a bundle staged on disk through the bundle store and the "app" scheme in a real web
// view, and reports what ran. Usage: bundle_serving_view bundle|embedded
// "bundle": the bundle's page must load with its own inline script allowed and the catalog's
// global hashes in its policy. "embedded": the catalog's page must load.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/asset_catalog.hpp"
#include "pelmora/build_config.hpp"
#include "protocol_test_host.hpp"
#include "shell/gtk/protocols.hpp"
#include "update/updates.hpp"

namespace context::generated {
// The catalog tables the embedded assets come from.
const CatalogTables& csp_test();  // tests/fixtures/csp_web
}

namespace {
using nlohmann::json;

using protocol_test::Host;
using shell::testing::FakeApp;

// The report after the "done:" prefix; it stays empty when the timeout quits the loop first, which
// main treats as failure.
std::string title;

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* t = webkit_web_view_get_title(view);
  if (!t || std::string_view(t).substr(0, 5) != "done:") return;
  title = t + 5;
  gtk_main_quit();
}

int failures = 0;
void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}
}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::string mode = argc > 1 ? argv[1] : "bundle";
  FakeApp app;
  // Opened with the build's identifier, so it finds the bundle staged on disk for that identifier.
  auto updates =
      std::make_shared<update::Updates>(update::Updates::open(build_config::kIdentifier));
  auto catalog = std::make_unique<context::AssetCatalog>(context::generated::csp_test());
  // A path no page has yields only the catalog's global hashes; they are read before the catalog
  // is moved into the bundle assets below.
  const auto global = catalog->policy_hashes("/__pelmora_no_such_page__.html");
  app.ctx.assets = update::make_bundle_assets(std::move(catalog), updates);
  app.ctx.csp = {{"base-uri", "'none'"},
                 {"default-src", "'self'"},
                 {"object-src", "'none'"},
                 {"script-src", "'self' 'wasm-unsafe-eval'"},
                 {"style-src", "'self' 'unsafe-inline'"}};
  Host host(app);

  WebKitWebContext* web_context = webkit_web_context_new();
  shell::gtk::register_asset_protocol(web_context, host);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(web_context));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
  protocol_test::fail_after(60);
  webkit_web_view_load_uri(view, "app://localhost/");
  gtk_main();
  if (title.empty()) return 1;

  const json r = json::parse(title, nullptr, false);
  std::printf("page: %s\n", r.dump().c_str());
  if (mode == "bundle") {
    // served() is non-null only when the store is serving a staged bundle.
    check(updates->served() != nullptr, "the store serves the staged bundle");
    check(r.value("bundle", false), "the bundle's page ran its hashed inline script");
    const std::string policy = r.value("policy", "");
    for (const auto& hash : global)
      check(policy.find(hash.hash) != std::string::npos, "policy holds global hash " + hash.hash);
    check(policy.find(r.value("ownHash", "?")) != std::string::npos,
          "policy holds the bundle page's hash");
  } else {
    check(updates->served() == nullptr, "no bundle is served");
    // The embedded page reports crlf and has no bundle key, which tells it apart from the bundle's
    // page.
    check(!r.contains("bundle") && r.value("crlf", false), "the embedded page is served");
  }
  return failures == 0 ? 0 : 1;
}
