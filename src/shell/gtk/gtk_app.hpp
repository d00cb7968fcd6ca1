// The running GTK application: owns the windows, the shared web context and the exit path.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.hpp"
#include "shell/gtk/protocols.hpp"
#include "shell/gtk/web_window.hpp"

namespace shell::gtk {
class GtkApp final : public App, public ProtocolHost {
 public:
  GtkApp(Builder&& builder, ApplicationContext&& context, std::vector<std::string> args,
         std::function<void(WebKitWebContext*)> on_web_context = {});
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  // Runs the plug-ins' set-up; an error is fatal.
  void build();
  // Runs the main loop with the setup hook; never returns.
  [[noreturn]] void run_loop();

  // App
  const ApplicationContext& context() const override { return context_; }
  std::shared_ptr<Window> get_window(std::string_view label) const override;
  std::vector<std::shared_ptr<Window>> windows() const override;
  Result<std::shared_ptr<Window>> create_window(const WindowDefinition& definition) override;
  Result<std::vector<Monitor>> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  std::optional<Monitor> monitor_from_point(double x, double y) const override;
  Result<PhysicalPosition> cursor_position() const override;
  Status emit(std::string_view event, const nlohmann::json& payload) override;
  Status emit_to(std::string_view label, std::string_view event,
                 const nlohmann::json& payload) override;
  void exit(int code) override;
  void run_on_main(std::function<void()> task) override;
  Result<std::filesystem::path> app_config_dir() const override;
  Result<std::filesystem::path> app_data_dir() const override;
  const std::vector<std::string>& args() const override { return args_; }

  // ProtocolHost
  App& app() override { return *this; }
  std::optional<std::string> label_of(WebKitWebView* view) const override;
  const CommandHandler& command_handler() const override { return command_handler_; }
  const std::map<std::string, CommandHandler>& plugin_commands() const override {
    return plugin_commands_;
  }
  void add_init_script(std::string script) override;

  // For windows.
  const std::vector<std::string>& shared_init_scripts() const { return shared_scripts_; }
  // The window is gone; `user_closed`: the user or the desktop closed it.
  void window_destroyed(const std::string& label, bool user_closed);
  // Posts an exit request to the loop; no code: the last window was closed.
  void post_exit_request(std::optional<int> code);

 private:
  void handle_exit_request(std::optional<int> code) noexcept;
  [[noreturn]] void finish(int code) noexcept;
  // Ends WebKit's helper processes so page storage is on disk; bounded wait.
  void release_web_engine();
  void deliver(RunEvent& event) noexcept;
  void create_web_context(const std::function<void(WebKitWebContext*)>& on_web_context);
  bool on_main_thread() const;

  ApplicationContext context_;
  std::vector<std::string> args_;
  std::vector<Plugin> plugins_;
  CommandHandler command_handler_;
  std::function<Status(App&)> setup_;
  std::function<void(App&, RunEvent&)> on_event_;
  std::map<std::string, CommandHandler> plugin_commands_;
  std::vector<std::string> shared_scripts_;

  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
  bool exiting_ = false;
  std::thread::id main_thread_ = std::this_thread::get_id();
};
}  // namespace shell::gtk
