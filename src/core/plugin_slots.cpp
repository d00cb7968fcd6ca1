// The link hooks that setup calls.
#include "core/plugin_slots.hpp"

#include "common/log.hpp"
#include "core/links.hpp"
#include "shell/deep_link.hpp"

namespace core::slots {
void register_link_schemes(shell::App& app) {
  // A failed registration is only logged; setup goes on.
  shell::deep_link::register_all(app, [](common::Status registered) {
    if (!registered) common::log::write("Pelmora protocol registration unavailable");
  });
}
void listen_for_links(shell::App& app) {
  // The App is captured by reference, so it must outlive the listener.
  shell::deep_link::listen(app, [&app](const std::string& payload) { handle_links(app, payload); });
}
}  // namespace core::slots
