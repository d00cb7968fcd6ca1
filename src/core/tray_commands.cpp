/*
 * Bodies of the tray page commands, each first checking the calling window's label against "main"
 * or "tray-menu". They read and change the shared TrayMenu state only while holding its mutex,
 * copy what they need, and call push, relabel, position or apply with the lock released. A reply
 * of nullptr is JSON null.
 */
#include "core/tray_commands.hpp"

#include <cmath>
#include <mutex>

#include "tray/tray.hpp"

// C++ mutexes do not poison, so the "poisoned lock" branches of these bodies cannot occur.
namespace core::tray_commands {
namespace {
constexpr std::string_view kTrayMenu = "tray-menu";
constexpr std::string_view kMain = "main";

// Length of the compact serialization, the size compared with kMaxJsonBytes.
size_t compact_size(const nlohmann::json& value) {
  return value.dump().size();
}

Reply settings_reply(shell::App& app) {
  return tray_menu::to_json(tray_menu::settings(app));
}
}  // namespace

std::optional<double> layout_height(double reported) {
  // 40 and 2000 themselves are rejected, as are NaN and infinities; 40.2 is kept as 41.
  if (!std::isfinite(reported) || reported <= 40 || reported >= 2000) return std::nullopt;
  return std::ceil(reported);
}

bool is_open_target(std::string_view target) {
  for (std::string_view known : {"quests", "updates", "aquarium", "open-water", "notifications"})
    if (target == known) return true;
  return false;
}

Reply settings(shell::App& app, std::string_view caller, const std::optional<std::string>& key,
               std::optional<bool> value) {
  if (caller != kTrayMenu && caller != kMain) return common::fail("not from this window");
  // Only a key and a value together change a setting; otherwise the current settings are just
  // returned.
  if (key && value) {
    if (auto set = tray_menu::set_setting(app, *key, *value); !set)
      return common::fail(set.error());
  }
  return settings_reply(app);
}

Reply labels(shell::App& app, std::string_view caller, const std::string& locale,
             const nlohmann::json& labels) {
  if (caller != kMain) return common::fail("only the game window");
  // A non-object is refused with the same message as an oversized one.
  if (!labels.is_object()) return common::fail("labels too large");
  nlohmann::json record = {{"locale", locale}, {"labels", labels}};
  // The limit covers the whole record, locale included.
  if (compact_size(record) > kMaxJsonBytes) return common::fail("labels too large");
  bool changed = false;
  {
    auto& menu = app.state<tray_menu::TrayMenu>();
    std::lock_guard lock(menu.mutex);
    // Resending an identical record changes nothing visible: push and relabel are skipped.
    changed = !menu.state.labels || *menu.state.labels != record;
    menu.state.labels = std::move(record);
  }
  if (changed) {
    tray_menu::push(app);
    tray::relabel(app);
  }
  return nullptr;
}

Reply status(shell::App& app, std::string_view caller, const nlohmann::json& status) {
  if (caller != kMain) return common::fail("only the game window");
  if (!status.is_object() || compact_size(status) > kMaxJsonBytes)
    return common::fail("status too large");
  {
    auto& menu = app.state<tray_menu::TrayMenu>();
    std::lock_guard lock(menu.mutex);
    menu.state.status = status;
  }
  // Unlike labels, every accepted status is pushed, even an unchanged one.
  tray_menu::push(app);
  return nullptr;
}

Reply action(shell::App& app, std::string_view caller, const std::string& action,
             std::optional<bool> value) {
  if (caller != kTrayMenu) return common::fail("only the tray menu");
  if (action == "launchAtLogin" || action == "closeToTray") {
    // A missing value turns the setting off.
    if (auto set = tray_menu::set_setting(app, action, value.value_or(false)); !set)
      return common::fail(set.error());
    return settings_reply(app);
  }
  if (action == "hide") {
    tray_menu::hide(app);
    return nullptr;
  }
  if (action == "play") {
    tray_menu::hide(app);
    tray::show_main(app);
    return nullptr;
  }
  if (action == "quit") {
    tray_menu::hide(app);
    // The placement is saved before exit, as in pelmora_quit.
    tray::remember_window(app);
    app.exit(0);
    return nullptr;
  }
  constexpr std::string_view kOpen = "open:";
  // "open:quests" passes with target "quests"; "open:" alone leaves an empty target and falls
  // through to the unknown-action error.
  if (action.starts_with(kOpen) && is_open_target(std::string_view(action).substr(kOpen.size()))) {
    tray_menu::hide(app);
    tray_menu::open_target(app, std::string_view(action).substr(kOpen.size()));
    return nullptr;
  }
  return common::fail("unknown tray action " + action);
}

Reply layout(shell::App& app, std::string_view caller, double menu_height, double notice_height) {
  if (caller != kTrayMenu) return common::fail("only the tray menu");
  auto& menu = app.state<tray_menu::TrayMenu>();
  double height = 0;
  tray_menu::Anchor anchor;
  std::optional<tray_menu::Rect> last;
  {
    std::lock_guard lock(menu.mutex);
    // Reported heights are stored even while no view or anchor is set, so a later layout call uses
    // them.
    if (auto kept = layout_height(menu_height)) menu.state.menu_height = *kept;
    if (auto kept = layout_height(notice_height)) menu.state.notice_height = *kept;
    if (!menu.state.view || !menu.state.anchor) return nullptr;
    // The "notice" view uses the notice height; any other view uses the menu height.
    height = *menu.state.view == "notice" ? menu.state.notice_height : menu.state.menu_height;
    anchor = *menu.state.anchor;
    last = menu.state.last_rect;
  }
  auto rect = tray_menu::position(app, anchor, height);
  if (!rect) return nullptr;
  // The new rect is recorded even when the caller's window is gone.
  if (auto window = app.get_window(caller)) tray_menu::apply(*window, last, *rect);
  {
    std::lock_guard lock(menu.mutex);
    menu.state.last_rect = *rect;
  }
  return nullptr;
}

Reply ready(shell::App& app, std::string_view caller) {
  if (caller != kTrayMenu) return common::fail("only the tray menu");
  tray_menu::bench::signal(tray_menu::bench::Signal::Ready);
  return tray_menu::snapshot(app);
}

Reply take_open(shell::App& app, std::string_view caller) {
  // Callers other than the game window get null, not an error.
  if (caller != kMain) return nullptr;
  auto& menu = app.state<tray_menu::TrayMenu>();
  std::optional<std::string> target;
  {
    std::lock_guard lock(menu.mutex);
    // Swapping leaves pending_open empty, so each target is handed out once.
    target.swap(menu.state.pending_open);
  }
  if (!target) return nullptr;
  return *target;
}
}  // namespace core::tray_commands
