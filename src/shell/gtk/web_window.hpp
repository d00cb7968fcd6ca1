// One GTK window holding one web view, addressed by its label.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/window.hpp"

namespace shell::gtk {
class GtkApp;

class WebWindow : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  WebWindow(GtkApp& app, const WindowDefinition& definition, WebKitWebContext* context);
  ~WebWindow() override;
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  // Builds the widgets and starts loading; called once right after construction.
  void build();

  WebKitWebView* view() const { return view_; }
  bool alive() const { return window_ != nullptr; }

  const std::string& label() const override { return label_; }

  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status set_fullscreen(bool on) override;
  Status close() override;
  Status destroy() override;
  Status start_dragging() override;
  Status set_title(std::string_view title) override;

  Result<bool> is_visible() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_fullscreen() const override;
  Result<bool> is_focused() const override;
  Result<std::string> title() const override;

  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override;
  Status set_position(PhysicalPosition position) override;
  Status set_size(PhysicalSize size) override;
  Status set_min_size(std::optional<PhysicalSize> size) override;
  Result<double> scale_factor() const override;
  Result<std::optional<Monitor>> current_monitor() const override;

  Status eval(std::string_view script) override;
  Status emit(std::string_view event, const nlohmann::json& payload) override;

  uint64_t on_event(std::function<void(const WindowEvent&)> listener) override;

 private:
  // Called by GTK, which nothing may unwind into.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void on_destroy(GtkWidget*, gpointer self) noexcept;
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) noexcept;
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self) noexcept;
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void on_scale(GObject*, GParamSpec*, gpointer self) noexcept;
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self) noexcept;

  // Returns true when a listener refused the close.
  bool deliver(WindowEvent::Kind kind) noexcept;
  int scale() const;
  // The mapped window's frame in logical pixels; none before it is mapped.
  std::optional<GdkRectangle> frame_extents() const;
  // Where the window manager was asked to put the window, in logical pixels.
  PhysicalPosition requested_position(int scale) const;
  void apply_geometry_hints();
  // A close that nobody refused: the window goes, and may end the application.
  void close_accepted();

  GtkApp& app_;
  std::string label_;
  WindowDefinition definition_;
  WebKitWebContext* context_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool user_closed_ = false;

  GdkWindowState state_ = GdkWindowState(0);
  bool focused_ = false;
  std::pair<int, int> last_position_, last_size_;
  int last_scale_ = 1;
  std::optional<std::pair<int, int>> min_logical_, max_logical_;
  uint32_t last_press_time_ = GDK_CURRENT_TIME;

  uint64_t next_listener_ = 0;
  // Shared so that a listener's own state survives the snapshot taken while delivering.
  std::vector<std::pair<uint64_t, std::shared_ptr<std::function<void(const WindowEvent&)>>>>
      listeners_;
};
}  // namespace shell::gtk
