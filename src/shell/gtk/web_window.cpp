/*
 * Implements one shell window as a GTK top-level window holding a WebKit web view. build creates
 * both from the WindowDefinition and connects GTK signals with `this` as user data; the static
 * handlers update cached state and pass WindowEvents to the registered listeners. Each operation
 * first checks window_, which on_destroy clears, so every call after destruction returns "window
 * not found". Geometry crosses the API in physical pixels and is converted to GTK's logical pixels
 * with the window's integer scale factor.
 */
#include "shell/gtk/web_window.hpp"

#include <cstdio>
#include <exception>

#include "common/caught.hpp"
#include "common/log.hpp"
#include "shell/bridge/page_events.hpp"
#include "shell/bridge/page_url.hpp"
#include "shell/geometry.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/monitors.hpp"

namespace shell::gtk {
namespace {
// Recovers the window from the user data given to every signal connection in build.
WebWindow* self_of(gpointer p) {
  return static_cast<WebWindow*>(p);
}

// Maps each 0–255 channel to GDK's 0–1 range; for example, 128 becomes about 0.502.
GdkRGBA to_gdk(Rgba c) {
  return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

// Alpha goes into the CSS as a fraction with four decimals (a = 255 gives 1.0000). The style
// context keeps its own reference to the provider, so ours is dropped at once.
void set_window_background(GtkWindow* window, Rgba c) {
  char css[128];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.4f); }", c.r, c.g, c.b,
                c.a / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// Scripts go into the top frame only, at document start, before the page's own scripts run.
void add_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// Every operation on a destroyed window fails with this.
std::unexpected<std::string> gone() {
  return common::fail("window not found");
}
}  // namespace

// Only stores its inputs; no widget exists until build runs.
WebWindow::WebWindow(GtkApp& app, const WindowDefinition& definition, WebKitWebContext* context)
    : app_(app), label_(definition.label), definition_(definition), context_(context) {}

// Handlers are disconnected first, so destroying the widget here does not call on_destroy on an
// object being destructed.
WebWindow::~WebWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void WebWindow::build() {
  const WindowDefinition& d = definition_;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, d.title.c_str());
  gtk_window_set_decorated(window_, d.decorations);
  gtk_window_set_resizable(window_, d.resizable);
  gtk_window_set_deletable(window_, d.closable);
  gtk_window_set_keep_above(window_, d.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, d.skip_taskbar);
  gtk_window_set_focus_on_map(window_, d.focus);
  // The definition's sizes are converted at scale 1, since the window's own scale is not known
  // before realize. The max(1, …) keeps the default size at least one pixel.
  gtk_window_set_default_size(window_, std::max(1, to_logical(d.width, 1.0)),
                              std::max(1, to_logical(d.height, 1.0)));
  // The limits are stored so later changes can rebuild the hints. A missing minimum dimension
  // becomes 0 and a missing maximum becomes G_MAXINT, leaving that axis unbounded.
  if (d.min_width || d.min_height)
    min_logical_ = {to_logical(d.min_width.value_or(0), 1.0),
                    to_logical(d.min_height.value_or(0), 1.0)};
  if (d.max_width || d.max_height)
    max_logical_ = {to_logical(d.max_width.value_or(G_MAXINT), 1.0),
                    to_logical(d.max_height.value_or(G_MAXINT), 1.0)};
  apply_geometry_hints();

  if (d.transparent) {
    // Without an RGBA visual on the screen, the window stays opaque but is still painted by the
    // app.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  }
  if (d.background) set_window_background(window_, *d.background);

  const ApplicationContext& ctx = app_.context();
  if (ctx.default_icon_rgba && ctx.default_icon_width > 0 && ctx.default_icon_height > 0) {
    // The pixels are constant data of the executable: referenced, not copied.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(
        ctx.default_icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, int(ctx.default_icon_width),
        int(ctx.default_icon_height), int(ctx.default_icon_width) * 4, nullptr, nullptr);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Shared scripts are added before the window's own, so the window's scripts come after them at
  // the same injection point.
  for (const std::string& script : app_.shared_init_scripts()) add_script(content, script);
  for (const std::string& script : d.init_scripts) add_script(content, script);
  // Every view uses the one shared web context; the view holds the content manager, so our
  // reference is released.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (d.background || d.transparent) {
    // Transparency wins over a background colour when both are set.
    GdkRGBA colour = d.transparent ? GdkRGBA{0, 0, 0, 0} : to_gdk(*d.background);
    webkit_web_view_set_background_color(view_, &colour);
  }
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);

  // Realized before reading position, size and scale, so the first configure event is compared
  // against the created geometry and maximize or fullscreen do not count as the baseline.
  gtk_widget_realize(GTK_WIDGET(window_));
  last_scale_ = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // Moves and resizes are reported against the geometry the window was created with.
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &w, &h);
  last_position_ = {x, y};
  last_size_ = {w, h};
  if (d.maximized) gtk_window_maximize(window_);
  if (d.fullscreen) gtk_window_fullscreen(window_);
  // The page loads only after scripts, signals and state are in place, so the init scripts apply
  // to the first document.
  webkit_web_view_load_uri(view_, page_url(d.url).c_str());
  if (d.visible) gtk_widget_show(GTK_WIDGET(window_));
}

// ---- events ----

bool WebWindow::deliver(WindowEvent::Kind kind) noexcept {
  // Only CloseRequested carries a pointer to `prevent`; any listener may set it, and the value
  // after all listeners have run is returned.
  bool prevent = false;
  WindowEvent event{kind, kind == WindowEvent::Kind::CloseRequested ? &prevent : nullptr};
  try {
    // Keeps the window alive even if a listener drops the last owner during delivery.
    auto keep = shared_from_this();
    // The copy is a list of shared pointers, so each listener survives its own removal while it
    // runs.
    auto snapshot = listeners_;  // a listener may add or remove listeners
    for (auto& [id, listener] : snapshot) {
      try {
        (*listener)(event);
      } catch (const std::exception& e) {
        // A failing listener is logged and the remaining listeners still run.
        common::log::write(std::string("pelmora: window listener failed: ") + e.what());
      } catch (...) {
        common::log::write("pelmora: window listener failed");
      }
    }
  } catch (...) {
    // Out of memory even for the log line: the event is lost, the window goes on.
  }
  return prevent;
}

// Returning TRUE stops GTK's default handler from destroying the window. A close not prevented by
// a listener goes through close_accepted.
gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer p) noexcept {
  WebWindow* self = self_of(p);
  if (!self->deliver(WindowEvent::Kind::CloseRequested)) self->close_accepted();
  return TRUE;  // the window goes only through close_accepted
}

// Marks the close as the user's, unlike destroy(), so the app is told the difference through
// window_destroyed.
void WebWindow::close_accepted() {
  if (!window_) return;
  user_closed_ = true;
  gtk_widget_destroy(GTK_WIDGET(window_));
}

// Runs for every destruction path. Handlers are cut and the pointers nulled first, so listeners
// and operations called from here see a gone window, and no further GTK signals reach this object.
void WebWindow::on_destroy(GtkWidget*, gpointer p) noexcept {
  WebWindow* self = self_of(p);
  // weak_from_this does not throw when no shared_ptr owns the window; keep then stays empty.
  auto keep = self->weak_from_this().lock();
  g_signal_handlers_disconnect_by_data(self->window_, self);
  g_signal_handlers_disconnect_by_data(self->view_, self);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->deliver(WindowEvent::Kind::Destroyed);
  try {
    // The app learns the label and whether the user closed the window.
    self->app_.window_destroyed(self->label_, self->user_closed_);
  } catch (...) {
    common::log_caught("pelmora: closing a window failed");
  }
}

// Compares against the last reported geometry. For example, a resize from 800×600 to 1024×768 at
// the same place delivers only Resized; returning FALSE lets GTK keep handling the event.
gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer p) noexcept {
  WebWindow* self = self_of(p);
  std::pair<int, int> position{event->x, event->y}, size{event->width, event->height};
  bool moved = self->last_position_ != position;
  bool resized = self->last_size_ != size;
  self->last_position_ = position;
  self->last_size_ = size;
  if (moved) self->deliver(WindowEvent::Kind::Moved);
  // A Moved listener may have destroyed the window, so Resized is delivered only if the window
  // still exists.
  if (resized && self->window_) self->deliver(WindowEvent::Kind::Resized);
  return FALSE;
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer p) noexcept {
  // Caches the state bits read by is_maximized, is_minimized and is_fullscreen.
  self_of(p)->state_ = event->new_window_state;
  return FALSE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer p) noexcept {
  WebWindow* self = self_of(p);
  self->focused_ = true;
  self->deliver(WindowEvent::Kind::Focused);
  return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer p) noexcept {
  WebWindow* self = self_of(p);
  self->focused_ = false;
  self->deliver(WindowEvent::Kind::Unfocused);
  return FALSE;
}

// The property notification can fire without a real change; ScaleChanged is delivered only when
// the integer factor differs from the last one.
void WebWindow::on_scale(GObject*, GParamSpec*, gpointer p) noexcept {
  WebWindow* self = self_of(p);
  if (!self->window_) return;
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(self->window_));
  if (scale == self->last_scale_) return;
  self->last_scale_ = scale;
  self->deliver(WindowEvent::Kind::ScaleChanged);
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer p) noexcept {
  // The press time is kept for start_dragging; returning FALSE still lets the web view handle the
  // click.
  self_of(p)->last_press_time_ = event->time;
  return FALSE;
}

// Ids start at 1 and grow with each registration.
uint64_t WebWindow::on_event(std::function<void(const WindowEvent&)> listener) {
  uint64_t id = ++next_listener_;
  listeners_.emplace_back(
      id, std::make_shared<std::function<void(const WindowEvent&)>>(std::move(listener)));
  return id;
}

// ---- operations ----

int WebWindow::scale() const {
  // Clamped to at least 1 so conversions never divide by zero.
  return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

void WebWindow::apply_geometry_hints() {
  GdkGeometry geometry{};
  int mask = 0;
  if (min_logical_) {
    geometry.min_width = min_logical_->first;
    geometry.min_height = min_logical_->second;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (max_logical_) {
    geometry.max_width = max_logical_->first;
    geometry.max_height = max_logical_->second;
    mask |= GDK_HINT_MAX_SIZE;
  }
  // With no limits set the mask is 0 and null is passed, which clears any earlier hints.
  gtk_window_set_geometry_hints(window_, nullptr, mask ? &geometry : nullptr, GdkWindowHints(mask));
}

Status WebWindow::show() {
  if (!window_) return gone();
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

Status WebWindow::hide() {
  if (!window_) return gone();
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

Status WebWindow::set_focus() {
  if (!window_) return gone();
  // GDK_CURRENT_TIME is used because no user event timestamp is at hand here.
  gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
  return {};
}

Status WebWindow::minimize() {
  if (!window_) return gone();
  gtk_window_iconify(window_);
  return {};
}

Status WebWindow::unminimize() {
  if (!window_) return gone();
  gtk_window_deiconify(window_);
  return {};
}

Status WebWindow::maximize() {
  if (!window_) return gone();
  gtk_window_maximize(window_);
  return {};
}

Status WebWindow::unmaximize() {
  if (!window_) return gone();
  gtk_window_unmaximize(window_);
  return {};
}

Status WebWindow::set_fullscreen(bool on) {
  if (!window_) return gone();
  if (on)
    gtk_window_fullscreen(window_);
  else
    gtk_window_unfullscreen(window_);
  return {};
}

// Follows the same path as the title bar's close button, so listeners can still prevent it.
Status WebWindow::close() {
  if (!window_) return gone();
  // Held because a CloseRequested listener may release the window's last owner.
  auto keep = shared_from_this();
  if (!deliver(WindowEvent::Kind::CloseRequested)) close_accepted();
  return {};
}

// Skips CloseRequested and leaves user_closed_ false; on_destroy still runs.
Status WebWindow::destroy() {
  if (!window_) return gone();
  gtk_widget_destroy(GTK_WIDGET(window_));
  return {};
}

// The move starts from the pointer's current root position with button 1. The last press timestamp
// is used because the window manager may ignore a drag that carries no real input time.
Status WebWindow::start_dragging() {
  if (!window_) return gone();
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return common::fail("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, last_press_time_);
  return {};
}

Status WebWindow::set_title(std::string_view title) {
  if (!window_) return gone();
  gtk_window_set_title(window_, std::string(title).c_str());
  return {};
}

Result<bool> WebWindow::is_visible() const {
  if (!window_) return gone();
  return bool(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

Result<bool> WebWindow::is_maximized() const {
  if (!window_) return gone();
  // The answer reflects the last window-state event, not a fresh query.
  return (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

Result<bool> WebWindow::is_minimized() const {
  if (!window_) return gone();
  return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> WebWindow::is_fullscreen() const {
  if (!window_) return gone();
  return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> WebWindow::is_focused() const {
  if (!window_) return gone();
  return focused_;
}

Result<std::string> WebWindow::title() const {
  if (!window_) return gone();
  const char* t = gtk_window_get_title(window_);
  return std::string(t ? t : "");
}

// Only a realized and mapped window has frame extents, which include the decorations.
std::optional<GdkRectangle> WebWindow::frame_extents() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return std::nullopt;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return frame;
}

// GTK's own record of the position, used when the real frame is not known yet.
PhysicalPosition WebWindow::requested_position(int s) const {
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return PhysicalPosition{to_physical(x, s), to_physical(y, s)};
}

Result<PhysicalPosition> WebWindow::outer_position() const {
  if (!window_) return gone();
  int s = scale();
  if (auto frame = frame_extents())
    return PhysicalPosition{to_physical(frame->x, s), to_physical(frame->y, s)};
  return requested_position(s);
}

Result<PhysicalPosition> WebWindow::inner_position() const {
  if (!window_) return gone();
  int s = scale();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    int x = 0, y = 0;
    // The origin of the client area in root coordinates, without decorations.
    gdk_window_get_origin(gdk, &x, &y);
    return PhysicalPosition{to_physical(x, s), to_physical(y, s)};
  }
  return requested_position(s);
}

Result<PhysicalSize> WebWindow::outer_size() const {
  if (!window_) return gone();
  int s = scale();
  if (auto frame = frame_extents())
    return PhysicalSize{to_physical_size(frame->width, s), to_physical_size(frame->height, s)};
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return PhysicalSize{to_physical_size(w, s), to_physical_size(h, s)};
}

// GTK's window size excludes the decorations, which makes it the inner size.
Result<PhysicalSize> WebWindow::inner_size() const {
  if (!window_) return gone();
  int s = scale();
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  return PhysicalSize{to_physical_size(w, s), to_physical_size(h, s)};
}

Status WebWindow::set_position(PhysicalPosition position) {
  if (!window_) return gone();
  int s = scale();
  // Physical coordinates are converted back to logical ones with the current scale.
  gtk_window_move(window_, to_logical(position.x, s), to_logical(position.y, s));
  return {};
}

Status WebWindow::set_size(PhysicalSize size) {
  if (!window_) return gone();
  int s = scale();
  // As in build, both sides are clamped to at least one logical pixel.
  gtk_window_resize(window_, std::max(1, to_logical(size.width, s)),
                    std::max(1, to_logical(size.height, s)));
  return {};
}

Status WebWindow::set_min_size(std::optional<PhysicalSize> size) {
  if (!window_) return gone();
  int s = scale();
  // Clearing the minimum leaves any maximum in place, because apply_geometry_hints rebuilds both.
  if (size)
    min_logical_ = {to_logical(size->width, s), to_logical(size->height, s)};
  else
    min_logical_.reset();
  apply_geometry_hints();
  return {};
}

Result<double> WebWindow::scale_factor() const {
  if (!window_) return gone();
  return double(scale());
}

Result<std::optional<Monitor>> WebWindow::current_monitor() const {
  if (!window_) return gone();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // No GdkWindow means no monitor can be found; that is an empty answer, not an error.
  if (!gdk) return std::optional<Monitor>{};
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(window_)), gdk);
  if (!monitor) return std::optional<Monitor>{};
  return std::optional<Monitor>{describe_monitor(monitor)};
}

Status WebWindow::eval(std::string_view script) {
  if (!window_) return gone();
  // The length is passed, so the view need not be null-terminated. No callback is given, so the
  // script's result and any error are dropped.
  webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

Status WebWindow::emit(std::string_view event, const nlohmann::json& payload) {
  // Sends the event to the page as a script built by emit_script.
  return eval(emit_script(event, payload));
}
}  // namespace shell::gtk
