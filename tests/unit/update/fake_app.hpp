// An application handle without windows that records the events sent to pages.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace update_test {
// One record per emit or emit_to call, in call order; on_main is true when the call came from
// inside a task that run_on_main is running.
struct SentEvent {
  std::string label;
  std::string event;
  nlohmann::json payload;
  bool on_main = false;
};

// Has no windows or monitors: every window, monitor, cursor and directory query comes back empty
// or failed, so code under test can reach pages only through emit and emit_to, which are recorded.
class FakeApp final : public shell::App {
 public:
  const shell::ApplicationContext& context() const override { return context_; }
  std::shared_ptr<shell::Window> get_window(std::string_view) const override { return nullptr; }
  std::vector<std::shared_ptr<shell::Window>> windows() const override { return {}; }
  shell::Result<std::shared_ptr<shell::Window>> create_window(
      const shell::WindowDefinition&) override {
    return common::fail("no windows");
  }
  shell::Result<std::vector<shell::Monitor>> monitors() const override { return {}; }
  std::optional<shell::Monitor> primary_monitor() const override { return std::nullopt; }
  std::optional<shell::Monitor> monitor_from_point(double, double) const override {
    return std::nullopt;
  }
  shell::Result<shell::PhysicalPosition> cursor_position() const override { return {}; }
  shell::Status emit(std::string_view event, const nlohmann::json& payload) override {
    return emit_to("*", event, payload);
  }
  shell::Status emit_to(std::string_view label, std::string_view event,
                        const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    // The send is recorded before the failure is returned, so callers see every event as
    // undelivered while the test still sees what they tried to send.
    sent_.push_back({std::string(label), std::string(event), payload, in_main_});
    return common::fail("no window");
  }
  void exit(int) override {}
  // Runs the task at once, marked as the main thread.
  void run_on_main(std::function<void()> task) override {
    // A recursive mutex lets a task queue more main-thread work from the same thread without
    // blocking itself, while tasks from other threads run one at a time.
    std::lock_guard lock(main_);
    in_main_ = true;
    task();
    in_main_ = false;
  }
  shell::Result<std::filesystem::path> app_config_dir() const override {
    return common::fail("none");
  }
  shell::Result<std::filesystem::path> app_data_dir() const override {
    return common::fail("none");
  }
  const std::vector<std::string>& args() const override { return args_; }

  // Returns a copy taken under the lock, so a test can read it while other threads are still
  // emitting.
  std::vector<SentEvent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  shell::ApplicationContext context_;
  std::vector<std::string> args_;
  mutable std::mutex mutex_;
  std::recursive_mutex main_;
  bool in_main_ = false;
  std::vector<SentEvent> sent_;
};
}  // namespace update_test
