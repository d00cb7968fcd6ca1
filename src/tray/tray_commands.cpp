/*
 * Handles the commands the popup ("tray-menu") and the game window ("main") send, each first
 * checking which window called. They read and write the shared TrayMenu state under its mutex, and
 * release it before push, relabel, position, apply or other window calls. Labels and status are
 * size-checked against kMaxStateBytes. Layout reports store heights and reposition the popup only
 * once a view and an anchor exist.
 */
#include "tray/tray_commands.hpp"

#include <cmath>

#include "tray/show_main.hpp"
#include "tray/tray_icon.hpp"
#include "tray/tray_menu.hpp"
#include "tray/window_memory.hpp"

namespace tray_menu {
namespace {
constexpr std::string_view kMain = "main";
constexpr std::string_view kPopup = "tray-menu";

common::Result<nlohmann::json> only_popup() {
  return common::fail("only the tray menu");
}
common::Result<nlohmann::json> only_game() {
  return common::fail("only the game window");
}

// A failed set_setting is returned as is; otherwise the reply is every setting after the change.
common::Result<nlohmann::json> setting_reply(shell::App& app, std::string_view key, bool value) {
  PELMORA_TRY(set_setting(app, key, value));
  return to_json(settings(app));
}
}  // namespace

// Only finite heights strictly between 40 and 2000 count, rounded up: 312.2 becomes 313, while 40
// or NaN gives none and leaves the stored height as it was.
std::optional<double> layout_height(double reported) {
  if (!std::isfinite(reported) || !(reported > 40) || !(reported < 2000)) return std::nullopt;
  return std::ceil(reported);
}

common::Result<nlohmann::json> pelmora_tray_settings(shell::App& app, std::string_view window_label,
                                                     const std::optional<std::string>& key,
                                                     std::optional<bool> value) {
  if (window_label != kPopup && window_label != kMain) return common::fail("not from this window");
  // A change needs both key and value; otherwise this only reads.
  if (key && value) PELMORA_TRY(set_setting(app, *key, *value));
  return to_json(settings(app));
}

common::Result<nlohmann::json> pelmora_tray_labels(shell::App& app, std::string_view window_label,
                                                   const std::string& locale,
                                                   const nlohmann::json& labels) {
  if (window_label != kMain) return only_game();
  if (!labels.is_object()) return common::fail("labels too large");
  nlohmann::json record = {{"labels", labels}, {"locale", locale}};
  // The measured record includes the locale, so it counts toward the limit too.
  if (compact(record).size() > kMaxStateBytes) return common::fail("labels too large");
  bool changed;
  {
    auto& tm = app.state<TrayMenu>();
    std::lock_guard lock(tm.mutex);
    // Identical labels and locale skip the push and relabel below.
    changed = !tm.state.labels || *tm.state.labels != record;
    tm.state.labels = std::move(record);
  }
  if (changed) {
    push(app);
    tray::relabel(app);
  }
  return nullptr;
}

common::Result<nlohmann::json> pelmora_tray_status(shell::App& app, std::string_view window_label,
                                                   const nlohmann::json& status) {
  if (window_label != kMain) return only_game();
  // The status is replaced as a whole and pushed on every call, even when unchanged.
  if (!status.is_object() || compact(status).size() > kMaxStateBytes)
    return common::fail("status too large");
  {
    auto& tm = app.state<TrayMenu>();
    std::lock_guard lock(tm.mutex);
    tm.state.status = status;
  }
  push(app);
  return nullptr;
}

common::Result<nlohmann::json> pelmora_tray_action(shell::App& app, std::string_view window_label,
                                                   std::string_view action,
                                                   std::optional<bool> value) {
  if (window_label != kPopup) return only_popup();
  // A missing value means false.
  if (action == "launchAtLogin" || action == "closeToTray")
    return setting_reply(app, action, value.value_or(false));
  if (action == "hide") {
    hide(app);
  } else if (action == "play") {
    hide(app);
    tray::show_main(app);
  } else if (action == "quit") {
    // The window place is stored before the exit request.
    hide(app);
    tray::remember_window(app);
    app.exit(0);
  } else if (action.starts_with("open:") && is_open_target(action.substr(5))) {
    hide(app);
    open_target(app, action.substr(5));
  } else {
    return common::fail("unknown tray action " + std::string(action));
  }
  return nullptr;
}

common::Result<nlohmann::json> pelmora_tray_layout(shell::App& app, std::string_view window_label,
                                                   double menu, double notice) {
  if (window_label != kPopup) return only_popup();
  auto& tm = app.state<TrayMenu>();
  Anchor anchor;
  double height;
  std::optional<Rect> last;
  {
    std::lock_guard lock(tm.mutex);
    if (auto h = layout_height(menu)) tm.state.menu_height = *h;
    if (auto h = layout_height(notice)) tm.state.notice_height = *h;
    // Before a view and an anchor exist, only the heights are stored.
    if (!tm.state.view || !tm.state.anchor) return nullptr;
    anchor = *tm.state.anchor;
    height = *tm.state.view == "notice" ? tm.state.notice_height : tm.state.menu_height;
    last = tm.state.last_rect;
  }
  // The placement and the window move run without the lock; last is passed so apply can compare it
  // with the new rectangle.
  auto rect = position(app, anchor, height);
  if (!rect) return nullptr;
  if (auto window = app.get_window(window_label)) apply(*window, last, *rect);
  std::lock_guard lock(tm.mutex);
  // The rectangle is recorded even when no popup window was found.
  tm.state.last_rect = rect;
  return nullptr;
}

nlohmann::json pelmora_tray_take_open(shell::App& app, std::string_view window_label) {
  if (window_label != kMain) return nullptr;
  auto& tm = app.state<TrayMenu>();
  std::lock_guard lock(tm.mutex);
  // Handed out once: a second call returns null until a new open is pending.
  auto taken = std::move(tm.state.pending_open);
  tm.state.pending_open.reset();
  return taken ? nlohmann::json(*taken) : nlohmann::json(nullptr);
}
}  // namespace tray_menu
