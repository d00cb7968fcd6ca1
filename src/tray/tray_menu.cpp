// The tray popup state: settings, open targets, snapshots, and the popup's placement and
// visibility. No popup window exists on this platform, so the popup operations find none.
#include "tray/tray_menu.hpp"

#include <array>
#include <cmath>

#include "pelmora/build_config.hpp"
#include "tray/autostart.hpp"
#include "tray/prefs.hpp"
#include "tray/show_main.hpp"
#include "tray/tray_icon.hpp"

namespace tray_menu {
namespace {
// Reasons handed to common::ignore for results that are dropped on purpose.
constexpr std::string_view kGone = "nothing to do for a popup already gone";
constexpr std::string_view kFireAndForget =
    "events are fire and forget: no window to receive one is no error";
constexpr std::string_view kBestEffort =
    "placement is best effort: the window manager has the last word";
// Label of the popup window; each popup operation looks it up and returns quietly when it is
// absent.
constexpr std::string_view kPopup = "tray-menu";
// The only names open_target accepts; anything else, an empty name included, is ignored.
constexpr std::array<std::string_view, 5> kTargets = {"quests", "updates", "aquarium", "open-water",
                                                      "notifications"};
// Popup height used until the page reports one; stored heights of 0 mean none reported yet.
constexpr double kDefaultHeight = 440;
constexpr auto kReopenDelay = std::chrono::milliseconds(300);

TrayMenu& tray_state(shell::App& app) {
  return app.state<TrayMenu>();
}

// Quotes the text as a JSON string literal so it can be spliced into a script call.
std::string json_text(std::string_view text) {
  return compact(nlohmann::json(text));
}
}  // namespace

nlohmann::json to_json(const Settings& s) {
  // Sorted keys are also the order the page knows them in.
  return {{"closeToTray", s.close_to_tray},
          {"launchAtLogin", s.launch_at_login},
          {"launchAtLoginAvailable", s.launch_at_login_available}};
}

// No indentation and no ASCII escaping; invalid UTF-8 is replaced instead of raising an error.
std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_open_target(std::string_view target) {
  for (auto t : kTargets)
    if (t == target) return true;
  return false;
}

// close_to_tray comes from the prefs store, launch_at_login from the cached autostart state (false
// while nothing is cached); launch_at_login_available keeps its default.
Settings settings(shell::App& app) {
  Settings s;
  s.close_to_tray = app.state<prefs::Store>().get().close_to_tray;
  auto& tm = tray_state(app);
  std::lock_guard lock(tm.mutex);
  s.launch_at_login = tm.state.launch_at_login.value_or(false);
  return s;
}

common::Status set_setting(shell::App& app, std::string_view name, bool value) {
  if (name == "closeToTray") {
    app.state<prefs::Store>().update([&](prefs::Prefs& p) { p.close_to_tray = value; });
  } else if (name == "launchAtLogin") {
    // A failed enable or disable returns its error at once, with no state change, push or event.
    auto changed = value ? autostart::enable(app) : autostart::disable(app);
    if (!changed) return changed;
    // The actual state is read back; if that read fails the requested value is assumed.
    auto now = autostart::is_enabled(app);
    bool on = now ? *now : value;
    auto& tm = tray_state(app);
    std::lock_guard lock(tm.mutex);
    tm.state.launch_at_login = on;
  } else {
    return common::fail("unknown setting " + std::string(name));
  }
  // Both the popup and the main page hear of the change; an unknown name has already returned
  // above.
  push(app);
  common::ignore(app.emit_to("main", "pelmora-tray-settings", to_json(settings(app))),
                 kFireAndForget);
  return {};
}

nlohmann::json snapshot(shell::App& app) {
  uint64_t rev;
  std::optional<nlohmann::json> status, labels;
  {
    // The copies are taken inside this block because settings(), called while building the result,
    // locks the same non-recursive mutex.
    auto& tm = tray_state(app);
    std::lock_guard lock(tm.mutex);
    // Every snapshot gets a higher rev than the one before it.
    rev = ++tm.state.rev;
    status = tm.state.status;
    labels = tm.state.labels;
  }
  // nlohmann::json keeps object keys sorted.
  return nlohmann::json{{"labels", labels ? *labels : nlohmann::json(nullptr)},
                        {"platform", "linux"},
                        {"rev", rev},
                        {"settings", to_json(settings(app))},
                        {"status", status ? *status : nlohmann::json(nullptr)},
                        {"version", build_config::kVersion}};
}

void push(shell::App& app) {
  auto popup = app.get_window(kPopup);
  if (!popup) return;
  // The page function is called only if it is defined, so a popup page that has not set it up
  // ignores the push.
  common::ignore(
      popup->eval("window.__trayState&&window.__trayState(" + compact(snapshot(app)) + ")"), kGone);
}

void hide(shell::App& app) {
  {
    auto& tm = tray_state(app);
    std::lock_guard lock(tm.mutex);
    // Already hidden: nothing changes, and hidden_at keeps its earlier time.
    if (!tm.state.view) return;
    tm.state.view.reset();
    // State is cleared even when no popup window exists; hidden_at feeds the reopen delay in
    // toggle.
    tm.state.hidden_at = std::chrono::steady_clock::now();
  }
  auto popup = app.get_window(kPopup);
  if (!popup) return;
  common::ignore(popup->hide(), kGone);
  common::ignore(popup->eval("window.__trayHidden&&window.__trayHidden()"), kGone);
}

void open_target(shell::App& app, std::string_view target) {
  if (!is_open_target(target)) return;
  {
    auto& tm = tray_state(app);
    std::lock_guard lock(tm.mutex);
    // Stored for pelmora_tray_take_open as well as sent as an event; a later target replaces an
    // earlier one.
    tm.state.pending_open = std::string(target);
  }
  tray::show_main(app);
  common::ignore(app.emit_to("main", "pelmora-tray-open", nlohmann::json(target)), kFireAndForget);
}

std::optional<Rect> position(shell::App& app, const Anchor& anchor, double height) {
  std::vector<Screen> screens;
  // A failed monitor query leaves the screen list empty for place.
  if (auto monitors = app.monitors())
    for (const auto& m : *monitors) screens.push_back(screen_of(m));
  std::optional<shell::PhysicalPosition> cursor;
  if (auto c = app.cursor_position()) cursor = *c;
  return place(Desktop{screens, cursor, app.primary_monitor()}, anchor, height);
}

void apply(shell::Window& window, const std::optional<Rect>& last, const Rect& next) {
  // An unchanged rectangle costs no window calls; the size is set only when it changed or nothing
  // was placed before.
  if (last && *last == next) return;
  common::ignore(window.set_position(next.position), kBestEffort);
  if (!last || last->size != next.size) common::ignore(window.set_size(next.size), kBestEffort);
  // Some window managers adjust the position while resizing; set it once more.
  common::ignore(window.set_position(next.position), kBestEffort);
}

void open(shell::App& app, const Anchor& anchor, std::string_view view) {
  auto popup = app.get_window(kPopup);
  if (!popup) return;
  double height;
  std::optional<Rect> last;
  auto& tm = tray_state(app);
  {
    std::lock_guard lock(tm.mutex);
    tm.state.view = std::string(view);
    tm.state.anchor = anchor;
    // A "notice" view uses notice_height; any other view uses menu_height.
    height = view == "notice" ? tm.state.notice_height : tm.state.menu_height;
    last = tm.state.last_rect;
  }
  common::ignore(popup->eval("window.__trayShow&&window.__trayShow(" + json_text(view) + ")"),
                 kGone);
  // For example a menu_height of 0 gives 440, while a reported 512 stays 512.
  double h = height > 0 ? height : kDefaultHeight;
  auto rect = position(app, anchor, h);
  // When place finds no rectangle the popup shows where it already is, and last_rect keeps its old
  // value.
  if (rect) {
    apply(*popup, last, *rect);
    // The lock is retaken only to record the new rectangle; it is not held during the window
    // calls.
    std::lock_guard lock(tm.mutex);
    tm.state.last_rect = rect;
  }
  common::ignore(popup->show(), kGone);
  common::ignore(popup->set_focus(), kGone);
}

void toggle(shell::App& app, const Anchor& anchor, std::chrono::steady_clock::time_point now) {
  std::optional<std::string> view;
  std::optional<std::chrono::steady_clock::time_point> hidden_at;
  {
    auto& tm = tray_state(app);
    std::lock_guard lock(tm.mutex);
    view = tm.state.view;
    hidden_at = tm.state.hidden_at;
  }
  // An open notice does not count as open here: a click opens the menu in its place.
  if (view == "menu") {
    hide(app);
    return;
  }
  // The click that hid the popup by taking its focus must not reopen it at once.
  if (hidden_at && now - *hidden_at < kReopenDelay) return;
  // For example, hidden at t, a click at t+200 ms is ignored and one at t+350 ms opens the menu.
  open(app, anchor, "menu");
}

void notice(shell::App& app) {
  // The icon's own place comes first, then the primary monitor's fallback anchor; with neither, no
  // notice shows.
  auto anchor = tray::icon_anchor(app);
  if (!anchor) {
    auto primary = app.primary_monitor();
    if (!primary) return;
    anchor = fallback_anchor(*primary);
  }
  open(app, *anchor, "notice");
}

std::string label(shell::App& app, std::string_view key, std::string_view fallback) {
  auto& tm = tray_state(app);
  std::lock_guard lock(tm.mutex);
  const auto& stored = tm.state.labels;
  // Stored labels must have the shape {"labels": {key: text}}; any other shape, or a text that is
  // not a string, gives the fallback.
  if (!stored || !stored->is_object()) return std::string(fallback);
  auto texts = stored->find("labels");
  if (texts == stored->end() || !texts->is_object()) return std::string(fallback);
  auto text = texts->find(std::string(key));
  if (text == texts->end() || !text->is_string()) return std::string(fallback);
  return text->get<std::string>();
}
}  // namespace tray_menu
