// Loads pages of a test catalog through the "app" scheme in a real web view and checks
// what the content security policy lets run. Exit status 0 when every check holds.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/asset_catalog.hpp"
#include "protocol_test_host.hpp"
#include "shell/gtk/protocols.hpp"

namespace context::generated {
// The catalog tables the test serves; main wraps them in an AssetCatalog for the fake app.
const CatalogTables& csp_test();  // tests/fixtures/csp_web
}

namespace {
using nlohmann::json;

using protocol_test::Host;
using shell::testing::FakeApp;

// State shared by load_next and on_title through the signal's user data: results[i] is the report
// of pages[i], so results.size() is also the index of the next page to load.
struct Run {
  WebKitWebView* view = nullptr;
  std::vector<std::string> pages;
  std::vector<json> results;
};

// Loads the first page that has not yet reported, or leaves the main loop once every page has
// reported; main calls it once to start and on_title calls it after each report.
void load_next(Run& run) {
  if (run.results.size() == run.pages.size()) {
    gtk_main_quit();
    return;
  }
  webkit_web_view_load_uri(run.view, run.pages[run.results.size()].c_str());
}

// Pages report by setting their title to "done:" followed by JSON, so a title of
// done:{"eval":false} stores the object {"eval":false}; null titles and any other title change
// during loading are ignored.
void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  const char* title = webkit_web_view_get_title(view);
  if (!title || std::string_view(title).substr(0, 5) != "done:") return;
  // Parsing with exceptions off turns malformed JSON into a discarded value instead of throwing
  // inside the GTK signal handler.
  run.results.push_back(json::parse(title + 5, nullptr, false));
  load_next(run);
}

// Counts failed checks; main exits 0 only when it is still zero.
int failures = 0;
void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// Gives an empty string when the key is missing or not a string, so a missing field just fails the
// comparison it is used in.
std::string text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// True only for a non-empty string of ASCII digits: "42" passes, while "", "4a" and the JSON
// number 42 do not.
bool is_number(const json& v) {
  if (!v.is_string() || v.get<std::string>().empty()) return false;
  for (char c : v.get<std::string>())
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  FakeApp app;
  app.ctx.assets = std::make_unique<context::AssetCatalog>(context::generated::csp_test());
  // script-src allows neither 'unsafe-inline' nor 'unsafe-eval', so under CSP only hashed inline
  // scripts run and eval is refused, while 'wasm-unsafe-eval' still lets WebAssembly compile.
  app.ctx.csp = {{"base-uri", "'none'"},
                 {"default-src", "'self'"},
                 {"object-src", "'none'"},
                 {"script-src", "'self' 'wasm-unsafe-eval'"},
                 {"style-src", "'self' 'unsafe-inline'"}};
  Host host(app);

  WebKitWebContext* web_context = webkit_web_context_new();
  shell::gtk::register_asset_protocol(web_context, host);
  Run run;
  run.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(web_context));
  // The root page, then two not-found requests; each not-found page is checked below for a nonced
  // style and its nonce.
  run.pages = {"app://localhost/", "app://localhost/404", "app://localhost/404.html"};
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
  gtk_widget_show_all(window);
  g_signal_connect(run.view, "notify::title", G_CALLBACK(on_title), &run);
  protocol_test::fail_after(60);
  load_next(run);
  gtk_main();

  // The timeout quits the loop with fewer results; returning here also keeps the indexing below in
  // range.
  if (run.results.size() != run.pages.size()) return 1;
  const json& main_page = run.results[0];
  std::printf("main page: %s\n", main_page.dump().c_str());
  check(main_page.value("crlf", false), "hashed inline script with CR LF runs");
  check(main_page.value("loneCr", false), "hashed inline script with a lone CR runs");
  check(main_page.value("nonAscii", false), "hashed inline script with non-ASCII text runs");
  // The default of true makes a missing key count as a failure.
  check(main_page.value("addedInline", true) == false,
        "inline script added at run time is refused");
  check(main_page.value("eval", true) == false, "eval is refused");
  // A null default means a missing key fails, and only the boolean true passes.
  check(main_page.value("wasm", json()) == true, "WebAssembly compiles");
  const std::string policy = text(main_page, "pagePolicy");
  check(policy.find("'sha256-") != std::string::npos, "page carries a policy with hashes");
  check(text(main_page, "pageType") == "text/html; charset=utf-8", "page content type");
  check(main_page.value("scriptPolicy", json()).is_null(), "script file carries no policy");
  check(text(main_page, "scriptType") == "text/javascript", "script content type");
  for (size_t i = 1; i < run.results.size(); ++i) {
    std::printf("not-found page: %s\n", run.results[i].dump().c_str());
    check(text(run.results[i], "color") == "rgb(1, 2, 3)", "nonced style applies");
    check(is_number(run.results[i].value("nonce", json())), "style nonce is a number");
  }
  // Both missing nonces would give two equal empty strings, so a missing nonce fails this check
  // too.
  check(text(run.results[1], "nonce") != text(run.results[2], "nonce"),
        "two loads get different nonces");
  return failures == 0 ? 0 : 1;
}
