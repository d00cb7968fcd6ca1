// Close to tray and the memory of the main window's placement.
#include "tray/window_memory.hpp"

#include "tray/prefs.hpp"
#include "tray/tray_menu.hpp"

namespace tray {
// Cleared by remember_window before it checks anything else, so each move is saved at most once.
std::atomic<bool> MOVED{false};

namespace {
// True only when the query succeeded and answered true; an error counts as no.
bool yes(const common::Result<bool>& answer) {
  return answer && *answer;
}

// The placement is saved first, before the window is hidden or the app exits.
void close_requested(shell::App& app, shell::Window& main, const shell::WindowEvent& event) {
  remember_window(app);
  auto& store = app.state<prefs::Store>();
  if (!store.get().close_to_tray) {
    app.exit(0);
    return;
  }
  // The close is vetoed only when the event offers a way to veto it; the window is hidden either
  // way.
  if (event.prevent_close) *event.prevent_close = true;
  common::ignore(main.hide(), "nothing to do for a window already gone");
  common::ignore(app.emit("pelmora-tray-hidden", nullptr),
                 "events are fire and forget: no window to receive one is no error");
  // The one-time notice is marked seen before it opens, so it is attempted at most once.
  if (!store.get().tray_notice_seen) {
    store.update([](prefs::Prefs& p) { p.tray_notice_seen = true; });
    tray_menu::notice(app);
  }
}
}  // namespace

void handle_main_window_event(shell::App& app, shell::Window& main,
                              const shell::WindowEvent& event) {
  using Kind = shell::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::Moved:
    case Kind::Resized:
      // Only flags the change; saving waits for focus loss, close or quit.
      MOVED = true;
      break;
    case Kind::Unfocused:
      remember_window(app);
      break;
    case Kind::CloseRequested:
      close_requested(app, main, event);
      break;
    default:
      break;
  }
}

void remember_window(shell::App& app) {
  // Every early stop below forgets the pending move until the window moves again.
  if (!MOVED.exchange(false)) return;
  auto main = app.get_window("main");
  if (!main) return;
  auto fullscreen = main->is_fullscreen();
  // A fullscreen or minimized window, or one whose state cannot be read, is not saved.
  if (!fullscreen || *fullscreen) return;
  auto minimized = main->is_minimized();
  if (!minimized || *minimized) return;
  if (!yes(main->is_visible())) return;
  bool maximized = yes(main->is_maximized());
  auto position = main->outer_position();
  auto size = main->inner_size();
  if (!position || !size) return;
  app.state<prefs::Store>().update([&](prefs::Prefs& p) {
    // A maximized window keeps the normal rectangle to return to.
    if (maximized && p.window) {
      // The earlier normal rectangle is kept and only marked maximized; with no earlier one, the
      // maximized rectangle itself is saved.
      p.window->maximized = true;
      return;
    }
    p.window = prefs::SavedWindow{position->x, position->y, size->width, size->height, maximized};
  });
}
}  // namespace tray
