// The command bridge: the "ipc" scheme that pages post their commands to.
#include <atomic>
#include <exception>

#include "common/log.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/bridge/command_args.hpp"
#include "shell/bridge/ipc_request.hpp"
#include "shell/gtk/protocols.hpp"

namespace shell::gtk {
namespace {
// Everything send_reply needs, carried to the main thread; it holds one reference to the request,
// which send_reply drops once the request is finished.
struct Reply {
  WebKitURISchemeRequest* request;  // owned reference
  guint status;
  std::string body;
  std::string allow_origin;  // empty: no cross-origin read
  bool preflight = false;
};

gboolean send_reply(gpointer data) {
  // Owns the Reply from here on, so it is freed on every return path.
  std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
  const gsize size = reply->body.size();
  // The body is duplicated because the Reply is deleted on return, while WebKit reads the stream
  // later; g_free releases the copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(reply->body.data(), size),
                                                             gssize(size), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(size));
  webkit_uri_scheme_response_set_status(response, reply->status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // CORS headers are sent only to the application's own pages; a preflight also gets the allowed
  // method and header.
  if (!reply->allow_origin.empty()) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                reply->allow_origin.c_str());
    if (reply->preflight) {
      soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
      soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type");
    }
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(reply->request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_object_unref(reply->request);
  return G_SOURCE_REMOVE;
}

// Sends the reply on the main thread, whichever thread answers.
void post_reply(WebKitURISchemeRequest* request, guint status, std::string body,
                std::string allow_origin, bool preflight = false) {
  // The extra reference keeps the request alive until send_reply runs; g_main_context_invoke may
  // run it at once when called on the main thread.
  auto* reply = new Reply{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), status, std::move(body),
                          std::move(allow_origin), preflight};
  g_main_context_invoke(nullptr, send_reply, reply);
}

// Ends a request as a failed load when not even an error reply could be made; main thread.
gboolean fail_reply(gpointer data) {
  // Consumes the reference that was passed in with the request.
  auto* request = static_cast<WebKitURISchemeRequest*>(data);
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the command bridge failed");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
  g_object_unref(request);
  return G_SOURCE_REMOVE;
}

std::string error_body(const std::string& error) {
  // Encodes the message as a JSON string, e.g. x becomes "x"; invalid UTF-8 is replaced, so dump
  // does not throw on bad bytes.
  return nlohmann::json(error).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Shared with the command handler, which may answer from any thread. The first of resolve,
// resolve_text or reject wins, and when the last copy goes without an answer, the destructor sends
// a 500.
class SchemeResponder final : public Responder {
 public:
  SchemeResponder(WebKitURISchemeRequest* request, std::string allow_origin)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        allow_origin_(std::move(allow_origin)) {}
  ~SchemeResponder() override {
    // A command that never answers must not leave the page's promise pending.
    finish(500, error_body("the command sent no reply"));
    g_object_unref(request_);
  }
  void resolve(nlohmann::json value) override {
    finish(200, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  void resolve_text(std::string json_text) override { finish(200, std::move(json_text)); }
  void reject(std::string error) override { finish(400, error_body(error)); }

 private:
  // Once done_ is set no later call answers, so a reply that cannot be posted (out of memory)
  // still ends the request, and the destructor never throws.
  void finish(guint status, std::string body) noexcept {
    // The atomic exchange lets exactly one call through, even when two threads answer at once.
    if (done_.exchange(true)) return;
    try {
      post_reply(request_, status, std::move(body), allow_origin_);
    } catch (...) {
      // Takes a fresh reference for fail_reply, since request_ keeps its own until the destructor.
      g_main_context_invoke(nullptr, fail_reply, g_object_ref(request_));
    }
  }
  WebKitURISchemeRequest* request_;
  std::string allow_origin_;
  std::atomic<bool> done_{false};
};

std::optional<std::string_view> header(SoupMessageHeaders* headers, const char* name) {
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

// Stops at the end of the stream (0) or at an error (-1), returning what was read so far.
std::string read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return {};
  std::string body;
  char buffer[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, size_t(n));
  }
  g_object_unref(stream);
  return body;
}

void handle(WebKitURISchemeRequest* request, ProtocolHost& host) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  // The checks run in a fixed order: origin, method, command path, calling window, permission,
  // arguments and handler; each refusal replies at once.
  const auto origin = request_origin(header(headers, "Origin"), header(headers, "Referer"));
  const bool own_page = is_own_origin(origin);
  // Only the application's own pages may read the replies.
  const std::string allow_origin = own_page ? std::string(kAppOrigin) : std::string();

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A CORS preflight gets 204 with the allow headers before any other check.
  if (method && std::string_view(method) == "OPTIONS") {
    post_reply(request, 204, "", allow_origin, true);
    return;
  }
  if (!method || std::string_view(method) != "POST") {
    post_reply(request, 405, error_body("the command bridge takes POST requests"), allow_origin);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto command = command_from_path(path ? path : "");
  if (!command) {
    post_reply(request, 400, error_body(unknown_command_error(path ? path : "")), allow_origin);
    return;
  }
  auto label = host.label_of(webkit_uri_scheme_request_get_web_view(request));
  if (!label) {
    post_reply(request, 400, error_body("the calling web view is not a window of this application"),
               allow_origin);
    return;
  }

  const bool plugin = command->starts_with("plugin:");
  const auto& authority = host.app().context().authority;
  // permitted starts as success. Without an authority, the application's own pages may call
  // non-plugin commands; plug-in commands and other origins are refused.
  Status permitted;
  if (authority)
    permitted = authority->check(*command, *label, own_page);
  else if (plugin || !own_page)
    permitted = common::fail("Command " + *command + " not allowed by ACL");
  if (!permitted) {
    common::log::write("pelmora: refused " + *command + " from " + origin.value_or("no origin"));
    post_reply(request, 400, error_body(permitted.error()), allow_origin);
    return;
  }

  // The body is read only after the permission check has passed.
  const std::string body = read_body(request);
  nlohmann::json args =
      body.empty() ? nlohmann::json::object() : nlohmann::json::parse(body, nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    post_reply(request, 400,
               error_body("the arguments of command " + *command + " are not a JSON object"),
               allow_origin);
    return;
  }

  const CommandHandler* handler = nullptr;
  if (plugin) {
    const auto& commands = host.plugin_commands();
    if (auto it = commands.find(*command); it != commands.end()) handler = &it->second;
  } else if (host.command_handler()) {
    handler = &host.command_handler();
  }
  if (!handler) {
    post_reply(request, 400, error_body(unknown_command_error(*command)), allow_origin);
    return;
  }
  // The handler may keep the responder to answer later; if it drops every copy without answering,
  // the page gets the destructor's 500.
  auto responder = std::make_shared<SchemeResponder>(request, allow_origin);
  try {
    (*handler)(host.app(), Invoke{*command, std::move(args), *label, own_page}, responder);
  } catch (const std::exception& e) {
    // A 400 with the message, unless the handler had already answered.
    responder->reject(e.what());
  } catch (...) {
    responder->reject("the command failed");
  }
}
}  // namespace

void register_ipc_protocol(WebKitWebContext* context, ProtocolHost& host) {
  webkit_web_context_register_uri_scheme(
      context, "ipc",
      // Called by WebKit, which nothing may unwind into.
      +[](WebKitURISchemeRequest* request, gpointer data) noexcept {
        try {
          handle(request, *static_cast<ProtocolHost*>(data));
        } catch (...) {
          try {
            // post_reply can itself throw, for example on allocation; fail_request then ends the
            // load as an error.
            post_reply(request, 500, error_body("the command bridge failed"), "");
          } catch (...) {
            fail_request(request);
          }
        }
      },
      &host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  // The bridge scripts join the shared init scripts here, while the context is being created, so
  // they are in place before the first window exists.
  for (std::string& script : bridge_init_scripts()) host.add_init_script(std::move(script));
}
}  // namespace shell::gtk
