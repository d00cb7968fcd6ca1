// A web view window of the shell, addressed by its label. Main thread only.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/types.hpp"

namespace shell {
using common::Result;
using common::Status;

// Window events delivered to listeners on the main thread.
struct WindowEvent {
  enum class Kind { CloseRequested, Moved, Resized, Focused, Unfocused, Destroyed, ScaleChanged };
  Kind kind;
  // For CloseRequested: set to true to keep the window open.
  bool* prevent_close = nullptr;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status set_fullscreen(bool on) = 0;
  virtual Status close() = 0;    // like the user closing it: close listeners may prevent it
  virtual Status destroy() = 0;  // no close event
  virtual Status start_dragging() = 0;
  virtual Status set_title(std::string_view title) = 0;

  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<std::string> title() const = 0;

  // Physical pixels.
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<PhysicalPosition> inner_position() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status set_size(PhysicalSize size) = 0;
  virtual Status set_min_size(std::optional<PhysicalSize> size) = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<std::optional<Monitor>> current_monitor() const = 0;

  // Runs a script in the window's page.
  virtual Status eval(std::string_view script) = 0;
  // Sends an event to the page listeners of this window.
  virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;

  // Returns an id for removal.
  virtual uint64_t on_event(std::function<void(const WindowEvent&)> listener) = 0;
};
}  // namespace shell
