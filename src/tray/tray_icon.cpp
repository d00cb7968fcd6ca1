// The tray icon and its native menu.
#include "tray/tray_icon.hpp"

#include <array>
#include <memory>

#include "shell/tray_icon.hpp"
#include "tray/icon_files.hpp"
#include "tray/show_main.hpp"
#include "tray/tray_menu.hpp"
#include "tray/window_memory.hpp"

namespace tray {
namespace {
// Id the tray host knows the icon by; create, relabel and icon_anchor must all use this same one.
constexpr std::string_view kIconId = "pelmora";

// One native menu line: the command id, the key looked up in the stored labels, and the text used
// when no label is stored.
struct MenuItem {
  std::string_view id;  // empty for a separator
  std::string_view key;
  std::string_view fallback;
};
// Menu order as shown; the two all-empty rows become separators, since linux_menu treats an empty
// id as one.
constexpr std::array<MenuItem, 8> kMenu = {{
    {"play", "play", "Play"},
    {"", "", ""},
    {"open:aquarium", "aquarium", "My aquarium"},
    {"open:open-water", "openWater", "Open Water"},
    {"open:quests", "quests", "Quests"},
    {"", "", ""},
    {"open:updates", "updates", "Check for updates"},
    {"quit", "quit", "Quit Pelmora"},
}};

// Null when the app has no tray host registered, so every caller checks before using it.
shell::TrayHost* tray_host(shell::App& app) {
  if (!app.registry().has<shell::TrayHost>()) return nullptr;
  return &app.state<shell::TrayHost>();
}

std::vector<shell::TrayMenuEntry> menu_entries(shell::App& app) {
  std::vector<shell::TrayMenuEntry> entries;
  for (const auto& line : linux_menu(app)) {
    shell::TrayMenuEntry e;
    e.separator = line.id.empty();
    e.id = line.id;
    e.text = line.text;
    // Separators get no action; each item's handler copies its id, while the app is captured by
    // reference and must outlive the menu.
    if (!e.separator) e.activate = [&app, id = line.id] { handle_tray_menu(app, id); };
    entries.push_back(std::move(e));
  }
  return entries;
}
}  // namespace

std::vector<MenuLine> linux_menu(shell::App& app) {
  std::vector<MenuLine> lines;
  for (const auto& item : kMenu) {
    if (item.id.empty())
      lines.push_back({});
    else
      lines.push_back({std::string(item.id), tray_menu::label(app, item.key, item.fallback)});
  }
  return lines;
}

common::Status init(shell::App& app) {
  std::optional<double> scale;
  if (auto primary = app.primary_monitor()) scale = primary->scale_factor;
  auto icon = PELMORA_TRY(write_icon_file(icon_size(scale)));

  // Without a tray host init fails, and the main window handler below is never installed.
  auto* host = tray_host(app);
  if (!host) return common::fail("tray icons are not available");
  PELMORA_TRY(host->create(shell::TrayIconOptions{
      std::string(kIconId), icon, "Pelmora", menu_entries(app),
      [&app](const shell::TrayIconEvent& event) { handle_tray_click(app, event); }}));

  if (auto main = app.get_window("main")) {
    // The handler is stored on the window itself, so it holds the window weakly; events arriving
    // after the window is gone are dropped.
    std::weak_ptr<shell::Window> weak = main;
    main->on_event([&app, weak](const shell::WindowEvent& event) {
      if (auto window = weak.lock()) handle_main_window_event(app, *window, event);
    });
  }
  return {};
}

void relabel(shell::App& app) {
  auto* host = tray_host(app);
  auto icon = host ? host->icon(kIconId) : nullptr;
  // Texts come from tray_menu::label, so calling this after new labels are stored shows them;
  // entries are built even when no icon exists.
  auto entries = menu_entries(app);
  if (icon)
    common::ignore(icon->set_menu(std::move(entries)),
                   "a menu left with its old texts is still usable");
}

void handle_tray_menu(shell::App& app, std::string_view id) {
  if (id == "play") {
    show_main(app);
  } else if (id == "quit") {
    // The placement is saved before exiting, as the close path also does, so a pending move is not
    // lost.
    remember_window(app);
    app.exit(0);
  } else if (id.size() > 4 && id.starts_with("open:")) {
    tray_menu::open_target(app, id.substr(5));
  }
}

void handle_tray_click(shell::App& app, const shell::TrayIconEvent& event,
                       std::chrono::steady_clock::time_point now) {
  using Event = shell::TrayIconEvent;
  // Only the release of a non-middle button acts, so one press and release toggles the popup once.
  if (event.kind != Event::Kind::Click || event.button_state != Event::ButtonState::Up ||
      event.button == Event::Button::Middle)
    return;
  auto anchor = anchor_of(app, event.rect);
  // When the event's rectangle gives no anchor, a 1×1 anchor at the cursor stands in; with no
  // cursor the click is ignored.
  if (!anchor) {
    auto cursor = app.cursor_position();
    if (!cursor) return;
    anchor =
        tray_menu::Anchor{static_cast<double>(cursor->x), static_cast<double>(cursor->y), 1, 1};
  }
  tray_menu::toggle(app, *anchor, now);
}

std::optional<tray_menu::Anchor> icon_anchor(shell::App& app) {
  auto* host = tray_host(app);
  auto icon = host ? host->icon(kIconId) : nullptr;
  if (!icon) return std::nullopt;
  auto rect = icon->rect();
  // Both a failed query and a desktop that reports no rectangle give no anchor.
  if (!rect || !*rect) return std::nullopt;
  return anchor_of(app, **rect);
}

std::optional<tray_menu::Anchor> anchor_of(shell::App& app, const tray_menu::IconRect& rect) {
  auto primary = app.primary_monitor();
  // Icon rectangles are converted with the primary monitor's scale, or 1.0 when there is no
  // primary monitor.
  return tray_menu::anchor_from(rect, primary ? primary->scale_factor : 1.0);
}
}  // namespace tray
