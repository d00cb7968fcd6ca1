// The tray icon through the desktop's indicator library, loaded at run time.
#pragma once
#include <memory>

#include "shell/tray_icon.hpp"

namespace shell::gtk {
// Loads libayatana-appindicator3 (else libappindicator3) on first use; creating an icon
// fails with a clear message when neither is installed. Main thread only.
std::shared_ptr<TrayHost> make_tray_host();
}  // namespace shell::gtk
