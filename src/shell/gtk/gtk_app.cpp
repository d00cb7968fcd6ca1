/*
 * Implements the GTK application. The constructor takes the builder's handlers and plug-in
 * commands, then makes one WebKit context and registers the app and ipc schemes on it before any
 * window exists. build() runs the setup of the asset provider and the plug-ins, and run_loop()
 * queues the setup hook and the Ready event before entering gtk_main. Signals, exit() and the user
 * closing the last window all post an exit request. The event handler may prevent it; otherwise
 * finish() destroys the windows, waits for WebKit's helpers and ends the process. emit and emit_to
 * called from a worker move to the main thread through run_on_main.
 */
#include "shell/gtk/gtk_app.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "common/log.hpp"
#include "shell/fatal.hpp"
#include "shell/geometry.hpp"
#include "shell/gtk/monitors.hpp"
#include "shell/gtk/session_bus.hpp"
#include "shell/helper_processes.hpp"

namespace shell::gtk {
namespace {
// How long the exit path waits for WebKit's helpers to write their data and end.
constexpr gint64 kHelperShutdownLimit = 10 * G_USEC_PER_SEC;

// A heap box that carries one posted exit request to its idle callback; an empty code means the
// last window was closed. The idle source's destroy notify deletes it.
struct ExitRequest {
  GtkApp* app;
  std::optional<int> code;
};

// Call only inside a catch block: the bare throw rethrows the exception being handled so its
// message can be read. The outer try swallows anything the logging itself throws, which keeps the
// function noexcept.
void log_exception(const char* where) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      common::log::write(std::string("pelmora: ") + where + ": " + e.what());
    } catch (...) {
      common::log::write(std::string("pelmora: ") + where + " failed");
    }
  } catch (...) {
    // Not even the log line could be written.
  }
}

std::unexpected<std::string> no_display() {
  return common::fail("no display");
}

// Example: base "/data" and identifier "org.x" give "/data/org.x". An empty identifier fails
// first, so the result is never the bare base directory.
Result<std::filesystem::path> per_user_dir(const char* base, const std::string& identifier) {
  if (identifier.empty()) return common::fail("unknown application identifier");
  if (!base || !*base) return common::fail("unknown path");
  return std::filesystem::path(base) / identifier;
}
}  // namespace

GtkApp::GtkApp(Builder&& builder, ApplicationContext&& context, std::vector<std::string> args,
               std::function<void(WebKitWebContext*)> on_web_context)
    : context_(std::move(context)),
      args_(std::move(args)),
      plugins_(std::move(builder.plugins)),
      command_handler_(std::move(builder.command_handler)),
      setup_(std::move(builder.setup)),
      on_event_(std::move(builder.on_event)) {
  registry_ = std::move(builder.state);
  install_session_bus(gtk::gio_session_bus());
  // With this default in place, the ipc bridge always finds a handler for non-plugin commands, and
  // an unknown command is rejected by name so the page's promise settles.
  if (!command_handler_)
    command_handler_ = [](App&, Invoke invoke, std::shared_ptr<Responder> responder) {
      responder->reject("command " + invoke.command + " not found");
    };
  // map::emplace keeps the first entry: when two plug-ins register the same key, the earlier
  // plug-in's handler wins.
  for (const Plugin& plugin : plugins_)
    for (const auto& [key, handler] : plugin.commands) plugin_commands_.emplace(key, handler);
  create_web_context(on_web_context);
}

// The windows, and with them their views, go before the context reference is dropped.
GtkApp::~GtkApp() {
  windows_.clear();
  if (web_context_) g_object_unref(web_context_);
}

void GtkApp::create_web_context(const std::function<void(WebKitWebContext*)>& on_web_context) {
  // Stored site data (localStorage, cookies) must survive restarts: it lives in the
  // application's data directory.
  WebKitWebsiteDataManager* manager = nullptr;
  // Fails when the identifier or the user data directory is unknown; the context then gets
  // ephemeral storage, and nothing survives a restart.
  auto data = app_data_dir();
  if (data) {
    std::string base = (*data / "webview").string();
    std::string cache =
        (std::filesystem::path(g_get_user_cache_dir()) / context_.identifier / "webview").string();
    manager = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                              "base-cache-directory", cache.c_str(), nullptr);
  } else {
    manager = webkit_website_data_manager_new_ephemeral();
  }
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context keeps the manager, so this reference is dropped at once.
  g_object_unref(manager);
  // Both schemes exist before any web view does.
  register_asset_protocol(web_context_, *this);
  register_ipc_protocol(web_context_, *this);
  // The caller's hook sees a context whose schemes are already registered.
  if (on_web_context) on_web_context(web_context_);
}

// The asset provider is set up first, then each plug-in in order. A returned error or a
// std::exception from a plug-in is fatal.
void GtkApp::build() {
  if (context_.assets) context_.assets->setup(*this);
  for (Plugin& plugin : plugins_) {
    if (!plugin.setup) continue;
    Status status;
    try {
      status = plugin.setup(*this);
    } catch (const std::exception& e) {
      status = common::fail(e.what());
    }
    if (!status) fatal("error while building Pelmora: " + status.error());
  }
}

void GtkApp::run_loop() {
  // GLib runs this from the main loop, not inside the signal handler, so posting is allowed here.
  // It returns CONTINUE so a later signal posts again; once exiting_ is set, handle_exit_request
  // ignores those requests.
  auto on_signal = +[](gpointer p) noexcept -> gboolean {
    try {
      static_cast<GtkApp*>(p)->post_exit_request(0);
    } catch (...) {
      log_exception("exit request");
    }
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, on_signal, this);
  g_unix_signal_add(SIGINT, on_signal, this);

  // Called by GLib, which nothing may unwind into.
  g_idle_add(
      +[](gpointer p) noexcept -> gboolean {
        // Runs once, after gtk_main has started: the setup hook, whose failure is fatal, then each
        // plug-in's ready hook, whose failure is only logged, then the Ready event.
        auto* self = static_cast<GtkApp*>(p);
        if (self->setup_) {
          Status status;
          try {
            status = self->setup_(*self);
          } catch (const std::exception& e) {
            status = common::fail(e.what());
          } catch (...) {
            status = common::fail("unknown error");
          }
          if (!status) fatal("Failed to setup app: " + status.error());
        }
        for (Plugin& plugin : self->plugins_) {
          if (!plugin.ready) continue;
          try {
            plugin.ready(*self);
          } catch (...) {
            log_exception("plug-in start");
          }
        }
        RunEvent ready{RunEvent::Kind::Ready, std::nullopt, nullptr};
        self->deliver(ready);
        return G_SOURCE_REMOVE;
      },
      this);
  // gtk_main returns only if the loop is quit; finish then ends the process with code 0, so
  // run_loop never returns.
  gtk_main();
  finish(0);
}

// ---- exit ----

void GtkApp::deliver(RunEvent& event) noexcept {
  if (!on_event_) return;
  try {
    on_event_(*this, event);
  } catch (...) {
    log_exception("run event handler");
  }
}

void GtkApp::exit(int code) {
  post_exit_request(code);
}

void GtkApp::post_exit_request(std::optional<int> code) {
  // Always queued, never run inline: the caller finishes before the exit path starts.
  auto* request = new ExitRequest{this, code};
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer p) noexcept -> gboolean {
        auto* r = static_cast<ExitRequest*>(p);
        r->app->handle_exit_request(r->code);
        return G_SOURCE_REMOVE;
      },
      request, +[](gpointer p) { delete static_cast<ExitRequest*>(p); });
}

// After finish has begun, later requests, such as repeated signals or windows closing during
// teardown, do nothing.
void GtkApp::handle_exit_request(std::optional<int> code) noexcept {
  if (exiting_) return;
  bool prevent = false;
  // The handler sets prevent to keep the application running; code stays empty when the last
  // window was closed, so the handler can tell the two cases apart.
  RunEvent requested{RunEvent::Kind::ExitRequested, code, &prevent};
  deliver(requested);
  if (prevent) return;
  finish(code.value_or(0));
}

void GtkApp::finish(int code) noexcept {
  // Set first, so windows destroyed below post no new exit request and create_window refuses new
  // ones.
  exiting_ = true;
  RunEvent exit_event{RunEvent::Kind::Exit, std::nullopt, nullptr};
  deliver(exit_event);
  // The process ends whatever fails on the way.
  try {
    // A copy: destroying a window calls window_destroyed, which erases it from windows_ and would
    // invalidate this loop's iterators.
    auto all = windows_;
    for (auto& [label, window] : all)
      common::ignore(window->destroy(),
                     "the process ends next: a window already gone needs no destroying");
    release_web_engine();
  } catch (...) {
    log_exception("exit");
  }
  // _Exit runs no atexit handlers or static destructors and does not flush stdio, so buffered
  // output is written here.
  std::fflush(nullptr);
  std::_Exit(code);
}

void GtkApp::release_web_engine() {
  // The network process keeps page storage (localStorage, cookies) and writes it in batches;
  // it writes what is pending when it shuts down. Dropping the last reference to the context
  // (the views are gone) makes WebKit shut its helpers down while we still run; ending first
  // would leave them writing after us, racing the next start, or killed midway at logout.
  if (web_context_) g_object_unref(web_context_);
  // Cleared so that nothing later drops the same reference again.
  web_context_ = nullptr;
  // The loop keeps running meanwhile: WebKit's shutdown and the reaping of the helpers need it.
  guint tick = g_timeout_add(
      20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  gint64 deadline = g_get_monotonic_time() + kHelperShutdownLimit;
  bool running = true;
  // Ends once no helper remains or after 10 s. running records which case happened, so the warning
  // is logged only on timeout.
  while ((running = !running_helpers(::getpid()).empty()) && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  if (running) common::log::write("pelmora: web helper processes did not stop in time");
}

void GtkApp::window_destroyed(const std::string& label, bool user_closed) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Holds the window until this call returns, so it outlives its removal from the map.
  auto keep = it->second;
  windows_.erase(it);
  // Only a close by the user or the desktop ends the application; destroying the last window from
  // code leaves it running.
  if (!exiting_ && user_closed && windows_.empty()) post_exit_request(std::nullopt);
}

// ---- windows ----

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) const {
  // windows_ uses std::less<>, so a string_view key is looked up without building a string.
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> GtkApp::windows() const {
  std::vector<std::shared_ptr<Window>> all;
  for (const auto& [label, window] : windows_) all.push_back(window);
  return all;
}

Result<std::shared_ptr<Window>> GtkApp::create_window(const WindowDefinition& definition) {
  if (exiting_) return common::fail("the application is exiting");
  if (windows_.contains(definition.label))
    return common::fail("a window with label `" + definition.label + "` already exists");
  auto window = std::make_shared<WebWindow>(*this, definition, web_context_);
  // The window is in windows_ before build() runs, so anything build() triggers already finds it
  // by label.
  windows_.emplace(definition.label, window);
  window->build();
  return std::shared_ptr<Window>(window);
}

// A linear scan over the windows; a view that belongs to no window gives nullopt, which the ipc
// bridge uses to refuse the call.
std::optional<std::string> GtkApp::label_of(WebKitWebView* view) const {
  for (const auto& [label, window] : windows_)
    if (window->view() == view) return label;
  return std::nullopt;
}

void GtkApp::add_init_script(std::string script) {
  shared_scripts_.push_back(std::move(script));
}

bool GtkApp::on_main_thread() const {
  // Compares with the thread that constructed the app.
  return std::this_thread::get_id() == main_thread_;
}

Status GtkApp::emit(std::string_view event, const nlohmann::json& payload) {
  // From a worker the event is queued and success is returned at once; a later failure is ignored.
  if (!on_main_thread()) {
    // Workers send progress events; the windows are reached from the main thread only.
    run_on_main([this, e = std::string(event), payload] {
      common::ignore(emit(e, payload), "a worker's event has no caller left to hear of a failure");
    });
    return {};
  }
  for (const auto& [label, window] : windows_)
    if (auto status = window->emit(event, payload); !status) return status;
  return {};
}

Status GtkApp::emit_to(std::string_view label, std::string_view event,
                       const nlohmann::json& payload) {
  if (!on_main_thread()) {
    run_on_main([this, l = std::string(label), e = std::string(event), payload] {
      common::ignore(emit_to(l, e, payload),
                     "a worker's event has no caller left to hear of a failure");
    });
    return {};
  }
  auto it = windows_.find(label);
  // An unknown label is not an error: nothing is sent.
  if (it == windows_.end()) return {};
  return it->second->emit(event, payload);
}

// ---- monitors and pointer ----

Result<std::vector<Monitor>> GtkApp::monitors() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return no_display();
  return list_monitors(display);
}

std::optional<Monitor> GtkApp::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // With no primary monitor set, monitor 0 stands in for it.
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return describe_monitor(monitor);
}

std::optional<Monitor> GtkApp::monitor_from_point(double x, double y) const {
  auto all = monitors();
  if (!all) return std::nullopt;
  auto index = monitor_at(*all, x, y);
  if (!index) return std::nullopt;
  return (*all)[*index];
}

Result<PhysicalPosition> GtkApp::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return no_display();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return common::fail("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Stays 1 when no monitor lies under the pointer.
  int scale = 1;
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y))
    scale = gdk_monitor_get_scale_factor(monitor);
  return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
}

// ---- threads and paths ----

void GtkApp::run_on_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // Called on the main thread, the task may run at once, inside this call; from a worker it is
  // queued. The destroy notify frees the box either way.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer p) noexcept -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(p))();
        } catch (...) {
          log_exception("main-thread task");
        }
        return G_SOURCE_REMOVE;
      },
      boxed, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

Result<std::filesystem::path> GtkApp::app_config_dir() const {
  return per_user_dir(g_get_user_config_dir(), context_.identifier);
}

Result<std::filesystem::path> GtkApp::app_data_dir() const {
  return per_user_dir(g_get_user_data_dir(), context_.identifier);
}
}  // namespace shell::gtk
