// The "app" scheme: the application's own files from the installed asset provider, pages
// with their content security policy. Files are opened on a worker thread; a small file is
// answered whole, a large one streams, so the page gets its first bytes before the last are
// read or decompressed.
#include <libsoup/soup.h>

#include <optional>
#include <string>

#include "common/caught.hpp"
#include "shell/bridge/content_type.hpp"
#include "shell/bridge/csp.hpp"
#include "shell/fatal.hpp"
#include "shell/gtk/asset_input_stream.hpp"
#include "shell/gtk/protocols.hpp"

namespace shell::gtk {
namespace {
constexpr const char* kScheme = "app";

struct Job {
  const AssetProvider* assets = nullptr;
  ContentSecurityPolicy policy;
  std::string path;
  std::optional<OpenedAsset> opened;
  std::optional<std::string> whole;  // the body when it was read in one piece
};

bool read_whole(AssetStream& stream, std::string& out) {
  if (auto size = stream.size()) out.reserve(*size);
  char buffer[65536];
  for (;;) {
    auto n = stream.read(buffer);
    if (!n) return false;
    if (*n == 0) return true;
    out.append(buffer, *n);
  }
}

GInputStream* memory_stream(std::string body) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

void respond(WebKitURISchemeRequest* request, Job* job) {
  const bool found = job && job->opened;
  // What may throw comes before any object is made.
  const std::string type = found ? std::string(content_type_for(job->opened->key))
                                 : std::string("text/plain; charset=utf-8");
  GInputStream* stream = nullptr;
  gint64 length = -1;
  if (found && !job->whole) {
    if (auto size = job->opened->body->size()) length = gint64(*size);
    stream = asset_input_stream_new(std::move(job->opened->body));
  } else {
    std::string body = found ? std::move(*job->whole) : std::string();
    length = gint64(body.size());
    stream = memory_stream(std::move(body));
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  if (found)
    webkit_uri_scheme_response_set_status(response, 200, "OK");
  else
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The type also goes into the header fields, so page scripts see it on fetch responses.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (length >= 0) soup_message_headers_set_content_length(headers, length);
  if (found && job->opened->policy)
    soup_message_headers_append(headers, "Content-Security-Policy", job->opened->policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void work(GTask* task, gpointer, gpointer data, GCancellable*) noexcept {
  auto* job = static_cast<Job*>(data);
  // No exception may cross into GLib; a provider that throws serves nothing.
  try {
    job->opened = open_asset(*job->assets, job->policy, job->path);
    AssetStream* body = job->opened ? job->opened->body.get() : nullptr;
    const auto size = body ? body->size() : std::nullopt;
    if (body && (dynamic_cast<WholeAssetStream*>(body) || (size && *size < kStreamedAssetSize))) {
      job->whole.emplace();
      if (!read_whole(*body, *job->whole)) job->opened.reset();
    }
  } catch (...) {
    job->opened.reset();
    shell::report_escaped_exception("asset worker");
  }
  g_task_return_boolean(task, TRUE);
}

// Called by GIO and WebKit, which nothing may unwind into.
void done(GObject*, GAsyncResult* result, gpointer user_data) noexcept {
  auto* request = static_cast<WebKitURISchemeRequest*>(user_data);
  auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
  try {
    respond(request, job);
  } catch (...) {
    fail_request(request);
  }
  g_object_unref(request);
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) noexcept {
  try {
    auto& host = *static_cast<ProtocolHost*>(user_data);
    const ApplicationContext& context = host.app().context();
    if (!context.assets) {
      respond(request, nullptr);
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto* job = new Job{context.assets.get(), context.csp, path ? path : "", std::nullopt, {}};
    GTask* task = g_task_new(nullptr, nullptr, done, g_object_ref(request));
    g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
    g_task_run_in_thread(task, work);
    g_object_unref(task);
  } catch (...) {
    fail_request(request);
  }
}
}  // namespace

void fail_request(WebKitURISchemeRequest* request) noexcept {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, common::caught_text());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void register_asset_protocol(WebKitWebContext* context, ProtocolHost& host) {
  webkit_web_context_register_uri_scheme(context, kScheme, on_request, &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}
}  // namespace shell::gtk
