// What the command line asks of the main window, and the two scripts that tell the page.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace window_mode {
struct LaunchFlags {
  bool tray = false;                  // start hidden in the tray
  std::optional<std::string> locale;  // seed for the page's stored language
  bool operator==(const LaunchFlags&) const = default;
};

// Reads every argument, the program's own path included.
LaunchFlags read_launch_flags(std::span<const std::string> args);

// window.__PELMORA_LAUNCH__, frozen, the same for every page load.
std::string launch_record_script(bool tray);

// Fills "pelmora-locale" only when the page has none; the empty text without a locale.
std::string locale_seed_script(const std::optional<std::string>& locale);
}  // namespace window_mode
