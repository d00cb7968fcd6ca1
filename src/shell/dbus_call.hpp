// The two session bus calls the plug-ins make; their answers come back on the main loop.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace shell {
// Gets nothing or the error text. A missing service answers at once with an error; a service
// that never answers is given up after `timeout_ms`.
using BusDone = std::function<void(common::Status)>;

// The bus itself speaks GIO, so it lives in the GTK layer, which installs it at start.
class SessionBus {
 public:
  virtual ~SessionBus() = default;
  virtual void notify(const std::string& app_name, const std::string& icon,
                      const std::string& title, const std::string& body, int timeout_ms,
                      BusDone done) = 0;
  virtual void show_items(const std::vector<std::string>& uris, int timeout_ms, BusDone done) = 0;
};

// Called on the main thread before any command runs; until then every call fails at once.
void install_session_bus(std::unique_ptr<SessionBus> bus);

// A desktop notification without actions or hints, expiring when the server decides.
void notify_on_bus(const std::string& app_name, const std::string& icon, const std::string& title,
                   const std::string& body, int timeout_ms, BusDone done);
// Asks the file manager to show these file URIs.
void show_items_on_bus(const std::vector<std::string>& uris, int timeout_ms, BusDone done);
}  // namespace shell
