/*
 * Forwards the two bus calls to the SessionBus installed at start-up, which is kept in a
 * function-local static. While none is installed, each call answers its callback at once with "no
 * session bus".
 */
#include "shell/dbus_call.hpp"

#include <utility>

namespace shell {
namespace {
std::unique_ptr<SessionBus>& installed() {
  static std::unique_ptr<SessionBus> bus;
  return bus;
}
}  // namespace

// Replaces any bus installed before; a null pointer makes later calls fail again.
void install_session_bus(std::unique_ptr<SessionBus> bus) {
  installed() = std::move(bus);
}

void notify_on_bus(const std::string& app_name, const std::string& icon, const std::string& title,
                   const std::string& body, int timeout_ms, BusDone done) {
  if (!installed()) return done(common::fail("no session bus"));
  installed()->notify(app_name, icon, title, body, timeout_ms, std::move(done));
}

void show_items_on_bus(const std::vector<std::string>& uris, int timeout_ms, BusDone done) {
  if (!installed()) return done(common::fail("no session bus"));
  installed()->show_items(uris, timeout_ms, std::move(done));
}
}  // namespace shell
