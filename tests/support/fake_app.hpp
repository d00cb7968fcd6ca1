// A recording stand-in for the window shell's App and Window, for tests without a display.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/geometry.hpp"

namespace shell::testing {
class FakeApp;

// A window whose state is plain fields. Operations that succeed are recorded in `calls`
// ("show", "set_position 312,135", "set_size 1296x810", "set_min_size 960x620",
// "set_min_size none", "set_fullscreen true", "set_title Pelmora", ...); scripts and events go
// to `scripts` and `emitted`. A window of a FakeApp also writes every operation asked of it,
// failed ones and scripts and events included, to the app's `log` as "label:operation".
class FakeWindow : public Window {
 public:
  explicit FakeWindow(std::string label, FakeApp* app = nullptr)
      : label_(std::move(label)), app_(app) {}

  // State the queries answer with; tests set it directly.
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool focused = false;
  bool destroyed = false;
  std::string title_text;
  PhysicalPosition outer_pos;
  PhysicalPosition inner_pos;
  PhysicalSize outer_sz{800, 600};
  PhysicalSize inner_sz{800, 600};
  std::optional<PhysicalSize> min_size;
  double scale = 1.0;
  std::optional<Monitor> monitor;
  WindowDefinition definition;

  // Operation name ("show", "set_position", "outer_position", "eval", ...) -> error text it
  // fails with.
  std::map<std::string, std::string> failures;

  // What happened.
  std::vector<std::string> calls;
  std::vector<std::string> scripts;
  std::vector<std::pair<std::string, nlohmann::json>> emitted;

  // Delivers an event to the listeners; returns true when a listener prevented a close.
  bool fire(WindowEvent::Kind kind) {
    bool prevent = false;
    WindowEvent event{kind, kind == WindowEvent::Kind::CloseRequested ? &prevent : nullptr};
    auto snapshot = listeners_;
    for (auto& [id, listener] : snapshot) (*listener)(event);
    return prevent;
  }
  std::size_t listener_count() const { return listeners_.size(); }
  bool called(std::string_view call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  const std::string& label() const override { return label_; }

  Status show() override {
    return act("show", [&] { visible = true; });
  }
  Status hide() override {
    return act("hide", [&] { visible = false; });
  }
  Status set_focus() override {
    return act("set_focus", [&] { focused = true; });
  }
  Status minimize() override {
    return act("minimize", [&] { minimized = true; });
  }
  Status unminimize() override {
    return act("unminimize", [&] { minimized = false; });
  }
  Status maximize() override {
    return act("maximize", [&] { maximized = true; });
  }
  Status unmaximize() override {
    return act("unmaximize", [&] { maximized = false; });
  }
  Status set_fullscreen(bool on) override {
    return act(on ? "set_fullscreen true" : "set_fullscreen false", [&] { fullscreen = on; });
  }
  // Like a user close: listeners may refuse it; otherwise the window is destroyed.
  Status close() override {
    return act("close", [&] {
      if (!fire(WindowEvent::Kind::CloseRequested)) finish();
    });
  }
  Status destroy() override {
    return act("destroy", [&] { finish(); });
  }
  Status start_dragging() override {
    return act("start_dragging", [] {});
  }
  Status set_title(std::string_view t) override {
    return act("set_title " + std::string(t), [&] { title_text = t; });
  }

  Result<bool> is_visible() const override { return query("is_visible", visible); }
  Result<bool> is_maximized() const override { return query("is_maximized", maximized); }
  Result<bool> is_minimized() const override { return query("is_minimized", minimized); }
  Result<bool> is_fullscreen() const override { return query("is_fullscreen", fullscreen); }
  Result<bool> is_focused() const override { return query("is_focused", focused); }
  Result<std::string> title() const override { return query("title", title_text); }

  Result<PhysicalPosition> outer_position() const override {
    return query("outer_position", outer_pos);
  }
  Result<PhysicalPosition> inner_position() const override {
    return query("inner_position", inner_pos);
  }
  Result<PhysicalSize> outer_size() const override { return query("outer_size", outer_sz); }
  Result<PhysicalSize> inner_size() const override { return query("inner_size", inner_sz); }
  Status set_position(PhysicalPosition p) override {
    return act("set_position " + std::to_string(p.x) + "," + std::to_string(p.y),
               [&] { outer_pos = inner_pos = p; });
  }
  Status set_size(PhysicalSize s) override {
    return act("set_size " + std::to_string(s.width) + "x" + std::to_string(s.height),
               [&] { outer_sz = inner_sz = s; });
  }
  Status set_min_size(std::optional<PhysicalSize> s) override {
    return act(s ? "set_min_size " + std::to_string(s->width) + "x" + std::to_string(s->height)
                 : std::string("set_min_size none"),
               [&] { min_size = s; });
  }
  Result<double> scale_factor() const override { return query("scale_factor", scale); }
  Result<std::optional<Monitor>> current_monitor() const override {
    return query("current_monitor", monitor);
  }

  Status eval(std::string_view script) override {
    note("eval " + std::string(script));
    if (auto f = failure("eval")) return *f;
    scripts.emplace_back(script);
    return {};
  }
  Status emit(std::string_view event, const nlohmann::json& payload) override {
    note("emit " + std::string(event) + " " + payload.dump());
    return deliver(event, payload);
  }
  // An event sent through the app: kept in `emitted`, but not a window operation of the log.
  Status deliver(std::string_view event, const nlohmann::json& payload) {
    if (auto f = failure("emit")) return *f;
    emitted.emplace_back(std::string(event), payload);
    return {};
  }

  uint64_t on_event(std::function<void(const WindowEvent&)> listener) override {
    uint64_t id = ++next_id_;
    listeners_.emplace_back(
        id, std::make_shared<std::function<void(const WindowEvent&)>>(std::move(listener)));
    return id;
  }

 private:
  std::optional<std::unexpected<std::string>> failure(const std::string& op) const {
    auto it = failures.find(op);
    if (it == failures.end()) return std::nullopt;
    return std::unexpected<std::string>(it->second);
  }
  // `call` is the operation's name, then its arguments after a space.
  template <typename F>
  Status act(const std::string& call, F&& apply) {
    note(call);
    if (auto f = failure(call.substr(0, call.find(' ')))) return *f;
    calls.push_back(call);
    apply();
    return {};
  }
  template <typename T>
  Result<T> query(const std::string& op, const T& value) const {
    if (auto f = failure(op)) return *f;
    return value;
  }
  inline void note(const std::string& call);
  inline void finish();

  std::string label_;
  FakeApp* app_;
  uint64_t next_id_ = 0;
  std::vector<std::pair<uint64_t, std::shared_ptr<std::function<void(const WindowEvent&)>>>>
      listeners_;
};

// An application with configurable monitors and cursor; records windows, events and exits.
// `log` is one ordered record across all windows and the app: "main:show",
// "tray-menu:set_position 1572,592", "emit pelmora-tray-shown null",
// "emit_to main pelmora-tray-open \"quests\"", "exit 0".
class FakeApp : public App {
 public:
  ApplicationContext ctx;
  std::vector<Monitor> monitor_list;
  std::optional<std::size_t> primary_index = 0;  // index into monitor_list
  Result<PhysicalPosition> cursor = PhysicalPosition{};
  std::optional<std::string> monitors_error;
  std::optional<std::string> create_error;  // create_window fails with this text
  std::optional<std::string> emit_error;    // emit and emit_to record, then fail with this
  std::filesystem::path config_dir = "/nonexistent/config";
  std::filesystem::path data_dir = "/nonexistent/data";
  std::optional<std::string> dirs_error;
  std::vector<std::string> arguments{"pelmora"};

  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> window_map;
  std::vector<WindowDefinition> created;  // every definition create_window was given
  std::vector<int> exit_codes;            // every exit(code), in order
  struct Emitted {
    std::optional<std::string> target;  // nullopt: to all windows
    std::string event;
    nlohmann::json payload;
    bool on_main = false;  // sent from a task given to run_on_main
  };
  std::vector<Emitted> emitted;
  std::vector<std::string> log;
  std::size_t main_tasks = 0;  // run_on_main calls (run inline)

  // Adds a window as if it had been created.
  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto w = std::make_shared<FakeWindow>(label, this);
    window_map[label] = w;
    return w;
  }
  std::shared_ptr<FakeWindow> fake_window(std::string_view label) const {
    auto it = window_map.find(label);
    return it == window_map.end() ? nullptr : it->second;
  }

  const ApplicationContext& context() const override { return ctx; }

  std::shared_ptr<Window> get_window(std::string_view label) const override {
    return fake_window(label);
  }
  std::vector<std::shared_ptr<Window>> windows() const override {
    std::vector<std::shared_ptr<Window>> all;
    for (auto& [label, w] : window_map) all.push_back(w);
    return all;
  }
  Result<std::shared_ptr<Window>> create_window(const WindowDefinition& d) override {
    created.push_back(d);
    if (create_error) return common::fail(*create_error);
    if (window_map.contains(d.label))
      return common::fail("a window with the label `" + d.label + "` already exists");
    auto w = add_window(d.label);
    w->definition = d;
    w->title_text = d.title;
    w->visible = d.visible;
    w->inner_sz = w->outer_sz = {to_physical_size(d.width, 1.0), to_physical_size(d.height, 1.0)};
    return std::shared_ptr<Window>(w);
  }

  Result<std::vector<Monitor>> monitors() const override {
    if (monitors_error) return common::fail(*monitors_error);
    return monitor_list;
  }
  std::optional<Monitor> primary_monitor() const override {
    if (!primary_index || *primary_index >= monitor_list.size()) return std::nullopt;
    return monitor_list[*primary_index];
  }
  std::optional<Monitor> monitor_from_point(double x, double y) const override {
    auto i = monitor_at(monitor_list, x, y);
    if (!i) return std::nullopt;
    return monitor_list[*i];
  }
  Result<PhysicalPosition> cursor_position() const override { return cursor; }

  // Callable from any thread, as the real one.
  Status emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(record_);
    log.push_back("emit " + std::string(event) + " " + payload.dump());
    emitted.push_back({std::nullopt, std::string(event), payload, on_main()});
    if (emit_error) return common::fail(*emit_error);
    for (auto& [label, w] : window_map) (void)w->deliver(event, payload);
    return {};
  }
  Status emit_to(std::string_view label, std::string_view event,
                 const nlohmann::json& payload) override {
    std::lock_guard lock(record_);
    log.push_back("emit_to " + std::string(label) + " " + std::string(event) + " " +
                  payload.dump());
    emitted.push_back({std::string(label), std::string(event), payload, on_main()});
    if (emit_error) return common::fail(*emit_error);
    if (auto w = fake_window(label)) return w->deliver(event, payload);
    return {};
  }

  void exit(int code) override {
    std::lock_guard lock(record_);
    exit_codes.push_back(code);
    log.push_back("exit " + std::to_string(code));
  }
  // Runs the task at once; events it sends are marked as sent on the main thread.
  void run_on_main(std::function<void()> task) override {
    std::lock_guard lock(main_);
    ++main_tasks;
    auto outer = main_thread_.exchange(std::this_thread::get_id());
    task();
    main_thread_ = outer;
  }

  Result<std::filesystem::path> app_config_dir() const override {
    if (dirs_error) return common::fail(*dirs_error);
    return config_dir;
  }
  Result<std::filesystem::path> app_data_dir() const override {
    if (dirs_error) return common::fail(*dirs_error);
    return data_dir;
  }
  const std::vector<std::string>& args() const override { return arguments; }

  void forget(const std::string& label) { window_map.erase(label); }
  void write_log(std::string entry) {
    std::lock_guard lock(record_);
    log.push_back(std::move(entry));
  }

 private:
  bool on_main() const { return main_thread_.load() == std::this_thread::get_id(); }

  std::recursive_mutex record_;
  std::recursive_mutex main_;
  std::atomic<std::thread::id> main_thread_;
};

inline void FakeWindow::note(const std::string& call) {
  if (app_) app_->write_log(label_ + ":" + call);
}

inline void FakeWindow::finish() {
  if (destroyed) return;
  destroyed = true;
  visible = false;
  fire(WindowEvent::Kind::Destroyed);
  if (app_) app_->forget(label_);
}
}  // namespace shell::testing
