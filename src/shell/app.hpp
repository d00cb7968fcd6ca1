// The application handle of the window shell: windows, monitors, events, exit, state.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/assets.hpp"
#include "shell/state.hpp"
#include "shell/types.hpp"
#include "shell/window.hpp"

namespace shell {
using common::Result;
using common::Status;

// Map from directive name to its sources joined by single spaces.
using ContentSecurityPolicy = std::map<std::string, std::string>;

// Scope values that limit what a plug-in operation may touch.
struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Judges plug-in command keys ("plugin:window|close") from a page.
class PermissionAuthority {
 public:
  virtual ~PermissionAuthority() = default;
  // `own_page`: the request came from the application's own origin.
  virtual Status check(std::string_view key, std::string_view window_label,
                       bool own_page) const = 0;
  // The scope values stored under a plug-in's name ("opener").
  virtual ScopeValues plugin_scope(std::string_view) const { return {}; }
};

// The record the shell is built from.
struct ApplicationContext {
  std::string product_name;
  std::string main_binary_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  ContentSecurityPolicy csp;
  nlohmann::json plugin_settings = nlohmann::json::object();
  // 32x32 RGBA, referenced compiled-in data.
  const unsigned char* default_icon_rgba = nullptr;
  uint32_t default_icon_width = 0;
  uint32_t default_icon_height = 0;
  std::shared_ptr<PermissionAuthority> authority;
  std::unique_ptr<AssetProvider> assets;
};

// Run events passed to the event-loop callback on the main thread.
struct RunEvent {
  enum class Kind { Ready, ExitRequested, Exit };
  Kind kind;
  std::optional<int> code;  // ExitRequested: the explicit code, if any
  bool* prevent = nullptr;  // ExitRequested: set to true to refuse
};

// One call from a page.
struct Invoke {
  std::string command;       // own command name, or "plugin:group|name"
  nlohmann::json args;       // object
  std::string window_label;  // from the web view that sent it
  bool own_page = false;     // origin is the application's own
};

// Replies to one call; may be moved to another thread and used once.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(nlohmann::json value) = 0;
  virtual void reject(std::string error) = 0;
  // A reply already written as JSON text, sent as it is (keeps the members' order).
  virtual void resolve_text(std::string json_text) { resolve(nlohmann::json::parse(json_text)); }
};
using CommandHandler = std::function<void(class App&, Invoke, std::shared_ptr<Responder>)>;

class App {
 public:
  virtual ~App() = default;

  StateRegistry& registry() { return registry_; }
  template <typename T>
  T& state() const {
    return registry_.state<T>();
  }
  template <typename T>
  std::shared_ptr<T> shared_state() const {
    return registry_.shared<T>();
  }
  template <typename T>
  void manage(std::shared_ptr<T> value) {
    registry_.manage<T>(std::move(value));
  }

  virtual const ApplicationContext& context() const = 0;

  virtual std::shared_ptr<Window> get_window(std::string_view label) const = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() const = 0;
  virtual Result<std::shared_ptr<Window>> create_window(const WindowDefinition& definition) = 0;

  virtual Result<std::vector<Monitor>> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual std::optional<Monitor> monitor_from_point(double x, double y) const = 0;
  virtual Result<PhysicalPosition> cursor_position() const = 0;

  // Events to pages: to every window, or to the window with this label. Callable from any
  // thread: off the main thread the event is queued to it and success is returned.
  virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;
  virtual Status emit_to(std::string_view label, std::string_view event,
                         const nlohmann::json& payload) = 0;

  // Posts an exit request with this code to the event loop.
  virtual void exit(int code) = 0;
  // Runs `task` on the main thread; callable from any thread (on the main thread it runs at
  // once).
  virtual void run_on_main(std::function<void()> task) = 0;

  // Per-user directories named after the identifier.
  virtual Result<std::filesystem::path> app_config_dir() const = 0;
  virtual Result<std::filesystem::path> app_data_dir() const = 0;

  // The process's command line, program path included.
  virtual const std::vector<std::string>& args() const = 0;

 protected:
  StateRegistry registry_;
};

// A plug-in: set up when the application is built; may register plug-in commands.
struct Plugin {
  std::string name;
  std::function<Status(App&)> setup;
  // "plugin:<name>|<command>" handlers, judged by the permission authority first.
  std::map<std::string, CommandHandler> commands;
  // Run once on the main thread after the setup hook, when the loop is ready.
  std::function<void(App&)> ready;
};

struct Builder {
  StateRegistry state;
  std::vector<Plugin> plugins;
  CommandHandler command_handler;
  std::function<Status(App&)> setup;
  std::function<void(App&, RunEvent&)> on_event;

  template <typename T>
  Builder& manage(std::shared_ptr<T> value) {
    state.manage<T>(std::move(value));
    return *this;
  }
  Builder& plugin(Plugin p) {
    plugins.push_back(std::move(p));
    return *this;
  }
};

// Builds the application from the builder and the context and runs the event loop.
// Never returns: the process ends with the code that ended the loop.
using RunFunction = void (*)(Builder&&, ApplicationContext&&, std::vector<std::string> args);
}  // namespace shell
