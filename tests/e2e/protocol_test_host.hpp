// A display-free application and protocol host, so a test can serve the custom schemes in a bare
// web view without the whole shell.
#pragma once
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/gtk/protocols.hpp"

namespace protocol_test {
using json = nlohmann::json;

class TestApp final : public shell::App {
 public:
  shell::ApplicationContext ctx;
  std::vector<std::string> argv;
  const shell::ApplicationContext& context() const override { return ctx; }
  std::shared_ptr<shell::Window> get_window(std::string_view) const override { return nullptr; }
  std::vector<std::shared_ptr<shell::Window>> windows() const override { return {}; }
  shell::Result<std::shared_ptr<shell::Window>> create_window(
      const shell::WindowDefinition&) override {
    return common::fail("unsupported");
  }
  shell::Result<std::vector<shell::Monitor>> monitors() const override { return {}; }
  std::optional<shell::Monitor> primary_monitor() const override { return std::nullopt; }
  std::optional<shell::Monitor> monitor_from_point(double, double) const override {
    return std::nullopt;
  }
  shell::Result<shell::PhysicalPosition> cursor_position() const override {
    return common::fail("unsupported");
  }
  shell::Status emit(std::string_view, const json&) override { return {}; }
  shell::Status emit_to(std::string_view, std::string_view, const json&) override { return {}; }
  void exit(int) override {}
  void run_on_main(std::function<void()> task) override { task(); }
  shell::Result<std::filesystem::path> app_config_dir() const override {
    return common::fail("unsupported");
  }
  shell::Result<std::filesystem::path> app_data_dir() const override {
    return common::fail("unsupported");
  }
  const std::vector<std::string>& args() const override { return argv; }
};

class Host final : public shell::gtk::ProtocolHost {
 public:
  explicit Host(TestApp& app) : app_(app) {}
  shell::App& app() override { return app_; }
  std::optional<std::string> label_of(WebKitWebView*) const override { return "main"; }
  const shell::CommandHandler& command_handler() const override { return handler_; }
  const std::map<std::string, shell::CommandHandler>& plugin_commands() const override {
    return plugins_;
  }

 private:
  TestApp& app_;
  shell::CommandHandler handler_;
  std::map<std::string, shell::CommandHandler> plugins_;
};
}  // namespace protocol_test
