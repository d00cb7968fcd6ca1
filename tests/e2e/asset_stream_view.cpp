// Streamed asset responses in a real web view: a large file arrives whole with its length,
// and a large catalog file whose stream turns out broken ends its response with an error
// instead of being taken as complete. Exit status 0 when every check holds.
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/asset_catalog.hpp"
#include "context/perfect_hash.hpp"
#include "protocol_test_host.hpp"
#include "shell/gtk/protocols.hpp"

namespace {
using nlohmann::json;

// Compresses at quality 5 with a 22-bit window into a buffer sized for the worst case, then trims
// it to the length the encoder wrote back into size.
std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  size_t size = out.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// fetchAll samples one byte in every 4099, weighted by its position plus one, modulo 1000003;
// starting each chunk at the next multiple of 4099 keeps samples aligned across chunk edges. With
// chunks of 4000 and 5000 bytes, the second chunk starts at 4099 and reads value[99]. The good
// file is fetched again after the broken one to show later requests still work.
const char* kPage = R"(<!doctype html><html><body><script>
async function fetchAll(url) {
  try {
    const response = await fetch(url, { cache: "no-store" });
    const reader = response.body.getReader();
    let bytes = 0, sum = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      for (let at = Math.ceil(bytes / 4099) * 4099; at < bytes + value.length; at += 4099)
        sum = (sum + value[at - bytes] * (at + 1)) % 1000003;
      bytes += value.length;
    }
    return { complete: true, status: response.status, bytes, sum,
             length: response.headers.get("Content-Length"),
             type: response.headers.get("Content-Type") };
  } catch (e) {
    return { complete: false, error: String(e) };
  }
}
async function run() {
  return JSON.stringify({ good: await fetchAll("app://localhost/good.bin"),
                          broken: await fetchAll("app://localhost/broken.bin"),
                          after: await fetchAll("app://localhost/good.bin") });
}
</script></body></html>)";

int failures = 0;
void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// Filled by the JavaScript callback with the parsed report; stays null if the script fails.
struct Run {
  WebKitWebView* view = nullptr;
  json result;
};
}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // A fixed seed gives the same file on every run.
  std::mt19937 random(5);
  std::string good(3 * 1024 * 1024 + 5, '\0');
  // Every seventh byte is random; the rest take i / 1024 cut to a char, giving runs of 1024 equal
  // bytes between the noise.
  for (size_t i = 0; i < good.size(); ++i) good[i] = char(i % 7 == 0 ? random() : i / 1024);
  const std::string good_stream = compress(good);
  // Cutting the compressed bytes at two thirds ends the stream before its data does, while its
  // StreamRef below still declares the full uncompressed size.
  const std::string broken_stream = good_stream.substr(0, good_stream.size() * 2 / 3);
  // The same sampling as fetchAll over offsets 0, 4099, 8198 and so on; the byte at 4099 is
  // weighted by 4100.
  long expected_sum = 0;
  for (size_t i = 0; i < good.size(); i += 4099)
    expected_sum = (expected_sum + long(uint8_t(good[i])) * long(i + 1)) % 1000003;

  // Both streams share one blob; each StreamRef is built from the stream's offset into it, its
  // compressed length and the full file size.
  const std::string blob = good_stream + broken_stream;
  const std::vector<std::string> keys = {"/good.bin", "/broken.bin"};
  const context::StreamRef streams[] = {{0, good_stream.size(), good.size()},
                                        {good_stream.size(), broken_stream.size(), good.size()}};
  const auto hash = context::build_perfect_hash(keys).value();
  std::vector<context::FileEntry> files(keys.size());
  // Files are filled in hash-slot order; slot_keys[slot] is an index into keys, and since keys and
  // streams are listed in the same order that index also picks the stream.
  for (size_t slot = 0; slot < keys.size(); ++slot)
    files[slot] = {keys[hash.slot_keys[slot]], hash.slot_keys[slot]};
  context::CatalogTables tables;
  tables.blob = reinterpret_cast<const unsigned char*>(blob.data());
  tables.streams = streams;
  tables.file_hash_key = hash.hash_key;
  tables.file_pairs = hash.pairs;
  tables.files = files;

  shell::testing::FakeApp app;
  app.ctx.assets = std::make_unique<context::AssetCatalog>(tables);
  protocol_test::Host host(app);
  // An ephemeral context keeps no cache on disk between runs.
  WebKitWebContext* web_context = webkit_web_context_new_ephemeral();
  shell::gtk::register_asset_protocol(web_context, host);
  Run run;
  run.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(web_context));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
  gtk_widget_show_all(window);
  protocol_test::fail_after(60);
  // After the page finishes loading, run() is awaited and its string result is delivered to the
  // inner callback with the same Run pointer.
  g_signal_connect(run.view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer p) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     webkit_web_view_call_async_javascript_function(
                         view, "return await run();", -1, nullptr, nullptr, nullptr, nullptr,
                         +[](GObject* object, GAsyncResult* result, gpointer p) {
                           JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                               WEBKIT_WEB_VIEW(object), result, nullptr);
                           if (value) {
                             char* text = jsc_value_to_string(value);
                             static_cast<Run*>(p)->result = json::parse(text, nullptr, false);
                             g_free(text);
                             g_object_unref(value);
                           }
                           // Quits whether or not a value came back, so a failed script ends in
                           // the is_object check below instead of hanging.
                           gtk_main_quit();
                         },
                         p);
                   }),
                   &run);
  webkit_web_view_load_html(run.view, kPage, "app://localhost/");
  gtk_main();

  std::printf("result: %s\n", run.result.dump().c_str());
  if (!run.result.is_object()) return 1;
  for (const char* which : {"good", "after"}) {
    const json& r = run.result[which];
    check(r.value("complete", false) && r.value("status", 0) == 200,
          std::string(which) + ": a large file arrives complete");
    // A default sum of -1 can never match, since every computed sum lies between 0 and 1000002.
    check(r.value("bytes", 0ul) == good.size() && r.value("sum", -1L) == expected_sum,
          std::string(which) + ": every byte in order");
    check(r["length"] == json(std::to_string(good.size())),
          std::string(which) + ": its length goes out first");
  }
  // The default of true makes a missing report count as a failure.
  check(run.result["broken"].value("complete", true) == false,
        "a broken stream ends the response with an error");
  return failures == 0 ? 0 : 1;
}
