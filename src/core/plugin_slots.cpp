// The plug-ins that start-up registers and the link hooks that setup calls.
#include "core/plugin_slots.hpp"

#include "common/log.hpp"
#include "core/links.hpp"
#include "shell/deep_link.hpp"
#include "shell/plugins.hpp"

namespace core::slots {
shell::Plugin single_instance(std::shared_ptr<shell::InstanceClaim> claim) {
  return shell::single_instance::plugin(std::move(claim), &handle_second_start);
}
shell::Plugin links() {
  return shell::deep_link::plugin();
}
shell::Plugin notifications() {
  return shell::plugins::notification();
}
// Clicked links reach it through the page-side script every window of ours runs.
shell::Plugin url_opener() {
  return shell::plugins::opener();
}

void register_link_schemes(shell::App& app) {
  shell::deep_link::register_all(app, [](common::Status registered) {
    if (!registered) common::log::write("Pelmora protocol registration unavailable");
  });
}
void listen_for_links(shell::App& app) {
  shell::deep_link::listen(app, [&app](const std::string& payload) { handle_links(app, payload); });
}
}  // namespace core::slots
