// A small recording application handle for command-table tests.
#pragma once
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/app.hpp"

namespace testing_support {
// Records what commands ask of the app instead of acting on it. Emits and exit codes are appended
// to vectors, there are no windows or monitors, and window creation and both app directories fail.
// run_on_main runs the task at once on the calling thread.
class FakeApp : public shell::App {
 public:
  shell::ApplicationContext ctx;
  std::vector<std::string> argv{"pelmora"};
  // Exit codes in call order; exit() never ends the process.
  std::vector<int> exits;
  struct Emitted {
    std::string label, event;
    nlohmann::json payload;
  };
  std::vector<Emitted> emitted;

  const shell::ApplicationContext& context() const override { return ctx; }
  std::shared_ptr<shell::Window> get_window(std::string_view) const override { return nullptr; }
  std::vector<std::shared_ptr<shell::Window>> windows() const override { return {}; }
  shell::Result<std::shared_ptr<shell::Window>> create_window(
      const shell::WindowDefinition&) override {
    return common::fail("no windows here");
  }
  shell::Result<std::vector<shell::Monitor>> monitors() const override {
    return std::vector<shell::Monitor>{};
  }
  std::optional<shell::Monitor> primary_monitor() const override { return std::nullopt; }
  std::optional<shell::Monitor> monitor_from_point(double, double) const override {
    return std::nullopt;
  }
  shell::Result<shell::PhysicalPosition> cursor_position() const override {
    return shell::PhysicalPosition{};
  }
  shell::Status emit(std::string_view event, const nlohmann::json& payload) override {
    // An empty label marks a broadcast emit, unlike emit_to, which stores its target label.
    emitted.push_back({"", std::string(event), payload});
    return {};
  }
  shell::Status emit_to(std::string_view label, std::string_view event,
                        const nlohmann::json& payload) override {
    emitted.push_back({std::string(label), std::string(event), payload});
    return {};
  }
  void exit(int code) override { exits.push_back(code); }
  // Runs inline, so main-thread work finishes before the calling command continues.
  void run_on_main(std::function<void()> task) override { task(); }
  shell::Result<std::filesystem::path> app_config_dir() const override {
    return common::fail("none");
  }
  shell::Result<std::filesystem::path> app_data_dir() const override {
    return common::fail("none");
  }
  const std::vector<std::string>& args() const override { return argv; }
};

// One reply: a JSON value or an error text; waitable for replies from worker threads.
class RecordingResponder : public shell::Responder {
 public:
  struct Reply {
    bool ok = false;
    nlohmann::json value;
    std::string error;
    std::string text;  // set when replied as JSON text
  };
  void resolve(nlohmann::json value) override { set({true, std::move(value), {}, {}}); }
  void reject(std::string error) override { set({false, nullptr, std::move(error), {}}); }
  void resolve_text(std::string text) override {
    set({true, nlohmann::json::parse(text), {}, text});
  }
  // Blocks until a reply arrives; std::future::get may be called only once, so wait at most once
  // per responder.
  Reply wait() { return future_.get(); }
  bool replied() const {
    // A zero timeout polls without blocking.
    return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

 private:
  void set(Reply reply) {
    std::lock_guard lock(mutex_);
    // The count is checked under the lock, so a second reply from any thread throws logic_error
    // and never reaches the promise.
    if (++count_ > 1) throw std::logic_error("replied twice");
    promise_.set_value(std::move(reply));
  }
  std::mutex mutex_;
  int count_ = 0;
  std::promise<Reply> promise_;
  // Declared after promise_, so the promise is already constructed when the future is taken from
  // it.
  std::future<Reply> future_ = promise_.get_future();
};
}  // namespace testing_support
