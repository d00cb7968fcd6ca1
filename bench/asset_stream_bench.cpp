// Streamed asset responses in a real web view: a 32 MiB file fetched through the "app" scheme
// from the embedded catalog and from a staged bundle, alternating with the same bytes from a
// bare scheme handler that answers from memory. Prints, per source, the medians of the time
// until the response starts and of the total time, their ratios to the bare handler, and the
// longest main-thread gap seen while each source was fetched.
// Usage (under an X server): asset_stream_bench [rounds]
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/asset_catalog.hpp"
#include "protocol_test_host.hpp"
#include "shell/gtk/protocols.hpp"
#include "support/temp_dir.hpp"
#include "update/updates.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
constexpr size_t kSize = 32 * 1024 * 1024;
// Each step runs this many fetches of one source in a single page call.
constexpr int kFetchesPerRound = 5;

// Half incompressible (pictures, sounds), half text, in 64 KiB runs, like a game's files.
std::string game_like_bytes() {
  std::string out;
  out.reserve(kSize);
  // A fixed seed makes the bytes, and so the compressed size, the same on every run.
  std::mt19937_64 random(17);
  size_t line = 0;
  while (out.size() < kSize) {
    // An even 64 KiB block index starts a random run: 8192 random 64-bit values of 8 bytes each
    // add exactly 65536 bytes.
    if ((out.size() / 65536) % 2 == 0) {
      for (int i = 0; i < 8192; ++i) {
        const uint64_t v = random();
        out.append(reinterpret_cast<const char*>(&v), 8);
      }
    } else {
      // Text lines are appended until the length crosses into an even block, so after the first
      // text run the runs no longer start on 64 KiB boundaries: a random run that starts 40 bytes
      // into block 2 ends 40 bytes into block 3, and text then fills up to block 4.
      while (out.size() % 65536 != 0 || (out.size() / 65536) % 2 == 1) {
        out += "{\"frame\": " + std::to_string(line++) + ", \"x\": 0.25, \"y\": 17}\n";
        if (out.size() >= kSize) break;
        if (out.size() / 65536 % 2 == 0) break;
      }
    }
  }
  // The last line or random run can pass kSize; trimming gives exactly 32 MiB.
  out.resize(kSize);
  return out;
}

std::string brotli(const std::string& data) {
  // The buffer starts at brotli's worst-case bound; size goes in as the capacity and comes back as
  // the compressed length.
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    std::fprintf(stderr, "brotli failed\n");
    std::exit(1);
  }
  out.resize(size);
  return out;
}

// State shared by the page callback, the step chain and the tick timer; one instance lives for the
// whole of gtk_main.
struct Bench {
  WebKitWebView* view = nullptr;
  std::shared_ptr<update::Updates> updates;
  std::shared_ptr<const update::Bundle> bundle;
  // Each entry names a source ("embedded", "staged" or "bare"), and step indexes the entry now
  // running.
  std::vector<std::string> plan;  // source per step
  size_t step = 0;
  std::map<std::string, std::vector<double>> start_ms, total_ms;
  std::map<std::string, double> max_gap_ms;
  // Both tick values are g_get_monotonic_time microseconds; max_gap is reset at the start of each
  // step.
  gint64 last_tick = 0;
  gint64 max_gap = 0;
  int status = 0;
};

// Any failed fetch makes measure return an object without "starts", which on_measured treats as a
// failure; the "?n=" counter and "no-store" make every fetch a fresh request.
const char* kPage = R"(<!doctype html><html><body><script>
const SIZE = 33554432;
let counter = 0;
// Page timers round to 1 ms, each stamp on its own: over many fetches the mean of the
// differences is still the true mean, so the start is a mean and the total a median.
async function measure(url, fetches) {
  const starts = [], totals = [];
  for (let i = 0; i < fetches; i++) {
    const t0 = performance.now();
    const response = await fetch(url + "?n=" + (counter++), { cache: "no-store" });
    const t1 = performance.now();
    const reader = response.body.getReader();
    let bytes = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      bytes += value.length;
    }
    if (response.status !== 200 || bytes !== SIZE) return JSON.stringify({ status: response.status, bytes });
    starts.push(t1 - t0);
    totals.push(performance.now() - t0);
  }
  return JSON.stringify({ starts, totals });
}
</script></body></html>)";

// on_measured and next_step call each other, so one must be declared first.
void next_step(Bench& bench);

void on_measured(GObject* object, GAsyncResult* result, gpointer data) {
  auto& bench = *static_cast<Bench*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object),
                                                                          result, &error);
  // step still indexes the source whose measurement just finished; it advances only after the
  // figures are stored.
  const std::string& source = bench.plan[bench.step];
  if (!value) {
    std::printf("FAIL %s: %s\n", source.c_str(), error ? error->message : "no result");
    g_clear_error(&error);
    bench.status = 1;
    gtk_main_quit();
    return;
  }
  char* text = jsc_value_to_string(value);
  // Parsing without exceptions gives a discarded value on bad text, which is caught just below.
  const json figures = json::parse(text, nullptr, false);
  g_free(text);
  g_object_unref(value);
  if (figures.is_discarded() || !figures.contains("starts")) {
    std::printf("FAIL %s: %s\n", source.c_str(), figures.dump().c_str());
    bench.status = 1;
    gtk_main_quit();
    return;
  }
  // The first round warms the caches and is not counted.
  if (bench.step >= 3) {
    // The first three steps are round 0, the warm-up round.
    for (const json& v : figures["starts"]) bench.start_ms[source].push_back(v.get<double>());
    for (const json& v : figures["totals"]) bench.total_ms[source].push_back(v.get<double>());
    // The gap is kept in microseconds and divided by 1000 to give milliseconds; the largest over
    // all counted rounds is kept per source.
    bench.max_gap_ms[source] = std::max(bench.max_gap_ms[source], bench.max_gap / 1000.0);
  }
  ++bench.step;
  next_step(bench);
}

void next_step(Bench& bench) {
  // The plan is finished once step reaches its end; quitting the main loop returns control to
  // main, which prints the table.
  if (bench.step == bench.plan.size()) {
    gtk_main_quit();
    return;
  }
  const std::string& source = bench.plan[bench.step];
  // Only the staged step hands the bundle to the updates object; the other two steps pass nullptr.
  bench.updates->serve(source == "staged" ? bench.bundle : nullptr);
  const char* url = source == "bare" ? "bare://localhost/big.bin" : "app://localhost/big.bin";
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "url", "s", url);
  g_variant_dict_insert(&args, "fetches", "i", kFetchesPerRound);
  // Resetting the tick baseline here makes the gap measure only this step's fetches.
  bench.last_tick = g_get_monotonic_time();
  bench.max_gap = 0;
  // -1 marks the body as NUL-terminated; the dictionary's url and fetches become the function's
  // arguments of the same names.
  webkit_web_view_call_async_javascript_function(bench.view, "return await measure(url, fetches);",
                                                 -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, on_measured, &bench);
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  // An empty list yields 0, not a division by zero.
  return v.empty() ? 0 : sum / double(v.size());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // For an even count this takes the upper of the two middle values, and an empty list yields 0.
  return v.empty() ? 0 : v[v.size() / 2];
}

// Wraps main's data without copying, so data must outlive gtk_main, which it does as a local of
// main.
GBytes* g_bare_body = nullptr;

void register_bare_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(
      context, "bare",
      +[](WebKitURISchemeRequest* request, gpointer) {
        // Every request streams from the same bytes, with the full length announced.
        GInputStream* stream = g_memory_input_stream_new_from_bytes(g_bare_body);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(g_bare_body)));
        webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", "application/octet-stream");
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
      },
      nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
}
}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // At least 3 rounds, 9 by default; the plan adds one more for warm-up.
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;

  const std::string data = game_like_bytes();
  const std::string compressed = brotli(data);
  // The bare handler answers with the uncompressed bytes, the same ones the catalog decodes and
  // the bundle file holds.
  g_bare_body = g_bytes_new_static(data.data(), data.size());

  // A one-file catalog: with one slot every hash key finds it.
  static const context::StreamRef stream{0, compressed.size(), data.size()};
  static const context::Displacement pair{0, 0};
  static const context::FileEntry file{"/big.bin", 0};
  context::CatalogTables tables;
  tables.blob = reinterpret_cast<const unsigned char*>(compressed.data());
  // Each table covers exactly one entry, stream 0 covering the whole compressed blob.
  tables.streams = {&stream, 1};
  tables.file_pairs = {&pair, 1};
  tables.files = {&file, 1};

  test_support::TempDir tmp;
  const fs::path& dir = tmp.path();
  // The staged bundle's directory gets the same 32 MiB as a plain file.
  std::ofstream(dir / "big.bin", std::ios::binary).write(data.data(), std::streamsize(data.size()));

  Bench bench;
  bench.updates = std::make_shared<update::Updates>(update::Updates::open_in(std::nullopt));
  bench.bundle = std::make_shared<update::Bundle>(update::Bundle{dir, {}});
  shell::testing::FakeApp app;
  app.ctx.assets =
      update::make_bundle_assets(std::make_unique<context::AssetCatalog>(tables), bench.updates);
  protocol_test::Host host(app);

  // An ephemeral context keeps no website data on disk from one run to the next.
  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  shell::gtk::register_asset_protocol(web_context, host);
  register_bare_scheme(web_context);
  bench.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(web_context));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 240);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bench.view));
  // The view sits in a shown window so the page runs as it would on screen.
  gtk_widget_show_all(window);

  // Rounds rotate the order of the three sources, so none always comes first.
  const std::vector<std::string> sources = {"embedded", "staged", "bare"};
  // r runs from 0 to rounds inclusive, so round 0 is the uncounted warm-up; with rotation round 0
  // runs embedded, staged, bare, round 1 staged, bare, embedded, and round 2 bare, embedded,
  // staged.
  for (int r = 0; r <= rounds; ++r)
    for (int i = 0; i < 3; ++i) bench.plan.push_back(sources[(r + i) % 3]);

  // Ticks every 2 ms on the main thread; a late tick is a main-thread gap.
  g_timeout_add(
      2,
      +[](gpointer p) -> gboolean {
        auto& b = *static_cast<Bench*>(p);
        const gint64 now = g_get_monotonic_time();
        // On an idle main loop ticks come about 2000 us apart; anything that blocks the loop
        // longer shows up as a larger difference.
        b.max_gap = std::max(b.max_gap, now - b.last_tick);
        b.last_tick = now;
        return G_SOURCE_CONTINUE;
      },
      &bench);
  // A 300 s watchdog ends a stuck run as a failure.
  g_timeout_add_seconds(
      300,
      +[](gpointer p) -> gboolean {
        std::printf("FAIL timed out\n");
        static_cast<Bench*>(p)->status = 1;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      &bench);
  g_signal_connect(bench.view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer p) {
                     // The finished page load starts step 0; each later step is started from
                     // on_measured.
                     if (event == WEBKIT_LOAD_FINISHED) next_step(*static_cast<Bench*>(p));
                   }),
                   &bench);
  webkit_web_view_load_html(bench.view, kPage, "app://localhost/");
  gtk_main();
  // On failure the table is not printed and the exit status is 1.
  if (bench.status != 0) return bench.status;

  // The bare handler's figures are the baselines of both ratios; a start baseline of 0 prints a
  // start ratio of 0.
  const double bare_start = mean(bench.start_ms["bare"]);
  const double bare_total = median(bench.total_ms["bare"]);
  std::printf("32 MiB asset, %d rounds of %d fetches per source; start: mean, total: median\n",
              rounds, kFetchesPerRound);
  std::printf("%-9s %10s %10s %12s %12s %14s\n", "source", "start ms", "total ms", "start ratio",
              "total ratio", "max gap ms");
  for (const std::string& source : sources) {
    const double start = mean(bench.start_ms[source]);
    const double total = median(bench.total_ms[source]);
    std::printf("%-9s %10.1f %10.1f %12.2f %12.2f %14.1f\n", source.c_str(), start, total,
                bare_start > 0 ? start / bare_start : 0.0, total / bare_total,
                bench.max_gap_ms[source]);
  }
  return 0;
}
