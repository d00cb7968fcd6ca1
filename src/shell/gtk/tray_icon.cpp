/*
 * Shows tray icons through the desktop's app-indicator library, opened with dlopen at run time so
 * the program runs without it. library() loads and resolves the needed entry points once and
 * caches the result, including the error. IndicatorHost creates one IndicatorIcon per distinct id
 * and keeps it in a map. Each icon owns its indicator object and its current GTK menu, whose items
 * carry heap-allocated handlers released by GTK.
 */
#include "shell/gtk/tray_icon.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <map>
#include <string>
#include <thread>

#include "common/log.hpp"
#include "common/signal_stack.hpp"

namespace shell::gtk {
namespace {
// The few entry points of the indicator library that the tray needs.
using Indicator = GObject;
using NewWithPath = Indicator* (*)(const char* id, const char* icon_name, int category,
                                   const char* icon_theme_path);
using SetStatus = void (*)(Indicator*, int status);
using SetMenu = void (*)(Indicator*, GtkMenu*);
using SetIconFull = void (*)(Indicator*, const char* icon_name, const char* description);
using SetThemePath = void (*)(Indicator*, const char* path);
using SetTitle = void (*)(Indicator*, const char* title);
// Values passed to the library's category and status parameters.
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

// Either every pointer is bound and error is empty, or new_with_path is null and error says why;
// create checks only new_with_path.
struct Library {
  NewWithPath new_with_path = nullptr;
  SetStatus set_status = nullptr;
  SetMenu set_menu = nullptr;
  SetIconFull set_icon_full = nullptr;
  SetThemePath set_icon_theme_path = nullptr;
  SetTitle set_title = nullptr;
  std::string error;
};

// Resolves a symbol into a typed function pointer; returns false when the library does not export
// it.
template <typename F>
bool bind(void* handle, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(handle, name));
  return out != nullptr;
}

const Library& library() {
  // A function-local static: the lambda runs once, and concurrent first callers wait for it, so
  // the warm-up thread and the main thread never load twice.
  static const Library lib = [] {
    Library l;
    void* handle = nullptr;
    // The ayatana library is tried first; the loop stops at the first one that opens.
    for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"})
      if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (!handle) {
      l.error = "no indicator library (libayatana-appindicator3 or libappindicator3)";
      return l;
    }
    if (!bind(handle, "app_indicator_new_with_path", l.new_with_path) ||
        !bind(handle, "app_indicator_set_status", l.set_status) ||
        !bind(handle, "app_indicator_set_menu", l.set_menu) ||
        !bind(handle, "app_indicator_set_icon_full", l.set_icon_full) ||
        !bind(handle, "app_indicator_set_icon_theme_path", l.set_icon_theme_path) ||
        !bind(handle, "app_indicator_set_title", l.set_title)) {
      // A partial binding is discarded, so no setter is ever left null while new_with_path is set.
      l = Library{};
      l.error = "the indicator library lacks an entry point";
    }
    return l;
  }();
  return lib;
}

// Runs the entry's handler on activation. Both catch levels keep any exception, including one
// thrown while logging, from crossing into GTK's C code.
void activate_entry(GtkMenuItem*, gpointer data) noexcept {
  auto* activate = static_cast<std::function<void()>*>(data);
  try {
    try {
      if (*activate) (*activate)();
    } catch (...) {
      // Nothing may unwind through GTK.
      common::log::write("Pelmora: tray menu handler failed");
    }
  } catch (...) {
    // Not even the log line could be written.
  }
}

// Destroy-notify of the signal connection: it frees the heap handler when the item's handler is
// disconnected, for instance when the menu is finalized.
void free_entry(gpointer data, GClosure*) {
  delete static_cast<std::function<void()>*>(data);
}

// Takes the entries by non-const reference because each handler is moved out into its menu item.
// The returned menu is ref-sunk, so the caller owns one strong reference.
GtkWidget* build_menu(std::vector<TrayMenuEntry>& entries) {
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  for (auto& e : entries) {
    GtkWidget* item =
        e.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(e.text.c_str());
    // Separators get no handler and their activate function is left untouched.
    if (!e.separator)
      g_signal_connect_data(item, "activate", G_CALLBACK(activate_entry),
                            new std::function<void()>(std::move(e.activate)), free_entry,
                            GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  // Items must be shown, or the indicator shows an empty menu.
  gtk_widget_show_all(menu);
  return menu;
}

class IndicatorIcon : public TrayIcon {
 public:
  IndicatorIcon(Indicator* indicator, std::string tooltip)
      : indicator_(indicator), tooltip_(std::move(tooltip)) {}
  // Releases this icon's reference to the menu and to the indicator created for it.
  ~IndicatorIcon() override {
    if (menu_) g_object_unref(menu_);
    g_object_unref(indicator_);
  }

  // The new menu is handed to the indicator before the old one is released, so the indicator never
  // points at a freed menu.
  common::Status set_menu(std::vector<TrayMenuEntry> entries) override {
    GtkWidget* menu = build_menu(entries);
    library().set_menu(indicator_, GTK_MENU(menu));
    if (menu_) g_object_unref(menu_);
    menu_ = menu;
    return {};
  }

  common::Status set_icon(const std::filesystem::path& icon) override {
    // The icon file is split into a theme directory and an icon name. For example,
    // "/opt/app/icons/tray.png" gives the theme path "/opt/app/icons" and the name "tray", with
    // the tooltip as its description.
    library().set_icon_theme_path(indicator_, icon.parent_path().c_str());
    library().set_icon_full(indicator_, icon.stem().c_str(), tooltip_.c_str());
    return {};
  }

  // The indicator protocol tells neither the icon's place nor the pointer's clicks on it.
  common::Result<std::optional<TrayIconRect>> rect() const override { return std::nullopt; }

 private:
  Indicator* indicator_;
  std::string tooltip_;
  GtkWidget* menu_ = nullptr;
};

class IndicatorHost : public TrayHost {
 public:
  // Fails before creating anything when the library is unusable or the id is already taken. The
  // new icon's title, icon and menu are then set, and the icon is activated last.
  common::Result<std::shared_ptr<TrayIcon>> create(TrayIconOptions options) override {
    const Library& lib = library();
    if (!lib.new_with_path) return common::fail(lib.error);
    if (icons_.contains(options.id)) return common::fail("tray icon already exists");
    Indicator* indicator =
        lib.new_with_path(options.id.c_str(), options.icon.stem().c_str(),
                          kCategoryApplicationStatus, options.icon.parent_path().c_str());
    if (!indicator) return common::fail("the tray icon could not be created");
    auto icon = std::make_shared<IndicatorIcon>(indicator, options.tooltip);
    lib.set_title(indicator, options.tooltip.c_str());
    // Both setters always return success, so their results are dropped.
    common::ignore(icon->set_icon(options.icon), "the indicator's setters cannot fail");
    common::ignore(icon->set_menu(std::move(options.menu)), "the indicator's setters cannot fail");
    lib.set_status(indicator, kStatusActive);
    // The map keeps the icon alive for as long as the host lives, even if the caller drops its
    // pointer.
    icons_[options.id] = icon;
    return icon;
  }

  std::shared_ptr<TrayIcon> icon(std::string_view id) const override {
    auto it = icons_.find(std::string(id));
    // An unknown id gives nullptr.
    return it == icons_.end() ? nullptr : it->second;
  }

 private:
  std::map<std::string, std::shared_ptr<TrayIcon>> icons_;
};
}  // namespace

std::shared_ptr<TrayHost> make_tray_host() {
  // The indicator library loads while the window and its first page get going; the tray icon,
  // made after the main window, then finds it loaded.
  std::thread([] {
    // The thread's signal-stack guard is held for as long as this detached loader thread runs.
    common::ThreadSignalStack signal_stack;
    (void)library();
  }).detach();
  return std::make_shared<IndicatorHost>();
}
}  // namespace shell::gtk
