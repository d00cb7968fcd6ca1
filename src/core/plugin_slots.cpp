// These register under their final names and do nothing yet: second launches, links,
// notifications, the URL opener and the tray bench each come with their own work.
#include "core/plugin_slots.hpp"

#include "shell/plugins.hpp"

namespace core::slots {
namespace {
shell::Plugin named(std::string name) {
  shell::Plugin plugin;
  plugin.name = std::move(name);
  return plugin;
}
}  // namespace

shell::Plugin single_instance() {
  return named("single-instance");
}
shell::Plugin links() {
  return named("deep-link");
}
shell::Plugin notifications() {
  return shell::plugins::notification();
}
// Clicked links reach it through the page-side script every window of ours runs.
shell::Plugin url_opener() {
  return shell::plugins::opener();
}

common::Status register_link_schemes(shell::App&) {
  return {};
}
void listen_for_links(shell::App&) {}
}  // namespace core::slots
