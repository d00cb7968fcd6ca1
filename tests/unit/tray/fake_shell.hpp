// A recording stand-in for the window shell: windows, monitors, events, exit and tray icons.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/tray_icon.hpp"

namespace fake {
using common::fail;
using Log = std::vector<std::string>;

// Compact JSON without spaces, so logged payloads compare as exact strings.
inline std::string compact(const nlohmann::json& v) {
  return v.dump();
}

// Every operation goes through act, which logs the call before checking for failure, so the log
// records refused calls too; queries go through query and log nothing.
class Window : public shell::Window {
 public:
  // The log is shared with the App and every other window, so one vector holds all calls in order.
  Window(std::string label, std::shared_ptr<Log> log) : label_(std::move(label)), log_(log) {}
  const std::string& label() const override { return label_; }

  shell::Status show() override {
    return act("show", [&] { visible = true; });
  }
  shell::Status hide() override {
    return act("hide", [&] { visible = false; });
  }
  shell::Status set_focus() override {
    return act("set_focus", [] {});
  }
  shell::Status minimize() override {
    return act("minimize", [&] { minimized = true; });
  }
  shell::Status unminimize() override {
    return act("unminimize", [&] { minimized = false; });
  }
  shell::Status maximize() override {
    return act("maximize", [&] { maximized = true; });
  }
  shell::Status unmaximize() override {
    return act("unmaximize", [&] { maximized = false; });
  }
  shell::Status set_fullscreen(bool on) override {
    return act("set_fullscreen", [&] { fullscreen = on; });
  }
  shell::Status close() override {
    return act("close", [] {});
  }
  shell::Status destroy() override {
    return act("destroy", [] {});
  }
  shell::Status start_dragging() override {
    return act("start_dragging", [] {});
  }
  shell::Status set_title(std::string_view) override {
    return act("set_title", [] {});
  }

  shell::Result<bool> is_visible() const override { return query("is_visible", visible); }
  shell::Result<bool> is_maximized() const override { return query("is_maximized", maximized); }
  shell::Result<bool> is_minimized() const override { return query("is_minimized", minimized); }
  shell::Result<bool> is_fullscreen() const override { return query("is_fullscreen", fullscreen); }
  shell::Result<bool> is_focused() const override { return query("is_focused", true); }
  // These getters bypass query, so naming them in failing has no effect and they always succeed.
  shell::Result<std::string> title() const override { return std::string(); }
  shell::Result<shell::PhysicalPosition> outer_position() const override {
    return query("outer_position", position);
  }
  shell::Result<shell::PhysicalPosition> inner_position() const override { return position; }
  shell::Result<shell::PhysicalSize> outer_size() const override { return size; }
  shell::Result<shell::PhysicalSize> inner_size() const override {
    return query("inner_size", size);
  }
  shell::Status set_position(shell::PhysicalPosition p) override {
    // The failure key is the first word, so failing "position" refuses every set_position whatever
    // the coordinates, while the log keeps the full text, such as position 10,20.
    return act("position " + std::to_string(p.x) + "," + std::to_string(p.y),
               [&] { position = p; });
  }
  shell::Status set_size(shell::PhysicalSize s) override {
    return act("size " + std::to_string(s.width) + "x" + std::to_string(s.height),
               [&] { size = s; });
  }
  // set_min_size is neither logged nor able to fail.
  shell::Status set_min_size(std::optional<shell::PhysicalSize>) override { return {}; }
  shell::Result<double> scale_factor() const override { return 1.0; }
  shell::Result<std::optional<shell::Monitor>> current_monitor() const override {
    // Always reports no current monitor, so code that uses it takes its fallback path.
    return std::optional<shell::Monitor>();
  }
  shell::Status eval(std::string_view script) override {
    return act("eval " + std::string(script), [] {});
  }
  shell::Status emit(std::string_view event, const nlohmann::json& payload) override {
    return act("emit " + std::string(event) + " " + compact(payload), [] {});
  }
  uint64_t on_event(std::function<void(const shell::WindowEvent&)> listener) override {
    // The returned id is the listener count, starting at 1; listeners are never removed, so ids
    // stay unique.
    listeners.push_back(std::move(listener));
    return listeners.size();
  }

  // Delivers an event as the window system would; returns whether the close was refused.
  bool fire(shell::WindowEvent::Kind kind) {
    bool prevent = false;
    // Only a close request carries a flag that listeners can set; other kinds carry nullptr, so a
    // listener must check before writing through it.
    shell::WindowEvent event{kind,
                             kind == shell::WindowEvent::Kind::CloseRequested ? &prevent : nullptr};
    // Every listener sees the event in registration order, even after an earlier one has prevented
    // the close.
    for (auto& l : listeners) l(event);
    return prevent;
  }

  bool visible = true, maximized = false, minimized = false, fullscreen = false;
  shell::PhysicalPosition position{100, 50};
  shell::PhysicalSize size{1280, 720};
  std::set<std::string> failing;  // names of operations and queries that fail
  std::vector<std::function<void(const shell::WindowEvent&)>> listeners;

 private:
  template <typename F>
  shell::Status act(const std::string& what, F&& change) {
    // When there is no space, find returns npos and substr takes the whole text as the name.
    std::string name = what.substr(0, what.find(' '));
    log_->push_back(label_ + ":" + what);
    // A failing operation is logged, but its change is not applied.
    if (failing.contains(name)) return fail("window error");
    change();
    return {};
  }
  template <typename T>
  shell::Result<T> query(const std::string& name, T value) const {
    if (failing.contains(name)) return fail("window error");
    return value;
  }

  std::string label_;
  std::shared_ptr<Log> log_;
};

class TrayIcon : public shell::TrayIcon {
 public:
  explicit TrayIcon(shell::TrayIconOptions o) : options(std::move(o)) {}
  shell::Status set_menu(std::vector<shell::TrayMenuEntry> menu) override {
    // A refused menu leaves the previous menu in place.
    if (fail_set_menu) return fail("menu error");
    options.menu = std::move(menu);
    return {};
  }
  shell::Status set_icon(const std::filesystem::path& icon) override {
    options.icon = icon;
    return {};
  }
  // Activates the entry with this id as a click on it would.
  bool click(std::string_view id) {
    // Only the first entry with this id that has an activate callback runs; the result is false if
    // there is none.
    for (auto& e : options.menu)
      if (e.id == id && e.activate) {
        e.activate();
        return true;
      }
    return false;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    // Separators appear as --- so tests can compare whole menus as lists of text lines.
    for (auto& e : options.menu) out.push_back(e.separator ? "---" : e.text);
    return out;
  }
  shell::TrayIconOptions options;
  bool fail_set_menu = false;
};

class TrayHost : public shell::TrayHost {
 public:
  shell::Result<std::shared_ptr<shell::TrayIcon>> create(shell::TrayIconOptions o) override {
    if (fail_create) return fail("no tray");
    auto icon = std::make_shared<TrayIcon>(std::move(o));
    // Icons are kept by option id, so creating a second icon with the same id replaces the first
    // in the map.
    icons[icon->options.id] = icon;
    return icon;
  }
  std::shared_ptr<shell::TrayIcon> icon(std::string_view id) const override {
    auto it = icons.find(std::string(id));
    // An unknown id gives nullptr rather than an error.
    return it == icons.end() ? nullptr : it->second;
  }
  std::map<std::string, std::shared_ptr<TrayIcon>> icons;
  bool fail_create = false;
};

class App : public shell::App {
 public:
  // Fixed product name, version and identifier give tests a known context.
  App() {
    context_.product_name = "Pelmora";
    context_.version = "0.8.27";
    context_.identifier = "io.pelmora.test";
  }

  std::shared_ptr<Window> add_window(const std::string& label) {
    auto w = std::make_shared<Window>(label, log);
    // A repeated label replaces the earlier window in the map; the earlier object lives on
    // wherever it is still held.
    windows_[label] = w;
    return w;
  }

  const shell::ApplicationContext& context() const override { return context_; }
  std::shared_ptr<shell::Window> get_window(std::string_view label) const override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  std::vector<std::shared_ptr<shell::Window>> windows() const override {
    std::vector<std::shared_ptr<shell::Window>> out;
    // Windows come out in label order, because the map is sorted by label.
    for (auto& [_, w] : windows_) out.push_back(w);
    return out;
  }
  shell::Result<std::shared_ptr<shell::Window>> create_window(
      const shell::WindowDefinition& d) override {
    // Creation never fails and uses only the label; every other field of the definition is
    // ignored.
    return add_window(d.label);
  }
  shell::Result<std::vector<shell::Monitor>> monitors() const override {
    if (fail_monitors) return fail("no monitors");
    return monitor_list;
  }
  // primary is returned as set, independent of monitor_list and fail_monitors.
  std::optional<shell::Monitor> primary_monitor() const override { return primary; }
  // Never finds a monitor for any point.
  std::optional<shell::Monitor> monitor_from_point(double, double) const override { return {}; }
  shell::Result<shell::PhysicalPosition> cursor_position() const override {
    if (!cursor) return fail("no cursor");
    return *cursor;
  }
  shell::Status emit(std::string_view event, const nlohmann::json& payload) override {
    log->push_back("emit " + std::string(event) + " " + compact(payload));
    return {};
  }
  shell::Status emit_to(std::string_view label, std::string_view event,
                        const nlohmann::json& payload) override {
    log->push_back("emit_to " + std::string(label) + " " + std::string(event) + " " +
                   compact(payload));
    return {};
  }
  void exit(int code) override {
    // Records the last code and logs it but does not end the process, so a test keeps running
    // after exit.
    exit_code = code;
    log->push_back("exit " + std::to_string(code));
  }
  // Runs the task at once on the caller's thread, so posted work is done before the call returns.
  void run_on_main(std::function<void()> task) override { task(); }
  shell::Result<std::filesystem::path> app_config_dir() const override {
    // Both app directories always fail, so code that uses them takes its error path.
    return fail("no config dir");
  }
  shell::Result<std::filesystem::path> app_data_dir() const override { return fail("no data dir"); }
  const std::vector<std::string>& args() const override { return args_; }

  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::vector<shell::Monitor> monitor_list;
  bool fail_monitors = false;
  std::optional<shell::Monitor> primary;
  std::optional<shell::PhysicalPosition> cursor;
  std::optional<int> exit_code;

 private:
  shell::ApplicationContext context_;
  std::map<std::string, std::shared_ptr<Window>> windows_;
  // The argument list holds only the program name.
  std::vector<std::string> args_{"pelmora"};
};
}  // namespace fake
