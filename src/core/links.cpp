/*
 * Turns links from the desktop, and the arguments of later launches, into events on the main
 * window. handle_links parses the JSON payload delivered by listen_for_links, classifies each URL
 * with link_event, and emits the accepted ones to "main" after bringing it forward.
 * handle_second_start uses the same deep-link plug-in for a later launch's arguments, then
 * forwards its maintenance flag.
 */
#include "core/links.hpp"

#include <nlohmann/json.hpp>

#include "common/handoff_url.hpp"
#include "common/log.hpp"
#include "core/maintenance.hpp"
#include "presence/oauth_url.hpp"
#include "shell/plugins/deep_link.hpp"
#include "tray/show_main.hpp"

// Hand-off links carry sign-in secrets ("state", "ticket"): nothing here writes a link to
// standard error or to the log.
namespace core {
std::optional<std::string_view> link_event(const common::Url& link) {
  if (discord::oauth_url(link)) return "pelmora-discord-oauth";
  if (auth::handoff_url(link, "auth")) return "pelmora-auth-handoff";
  if (link.scheme == "pelmora" && link.host == "play") return "pelmora-care-open";
  return std::nullopt;
}

void handle_links(shell::App& app, std::string_view payload) {
  // Parsing without exceptions yields a discarded value on bad JSON. That value is not an array,
  // so malformed text ends the call silently.
  const auto parsed = nlohmann::json::parse(payload, nullptr, false);
  if (!parsed.is_array()) return;
  std::vector<common::Url> links;
  for (const auto& item : parsed) {
    // Every element is parsed before any is acted on, so one bad element means no link of the
    // payload is handled.
    if (!item.is_string()) return;
    auto link = common::Url::parse(item.get_ref<const std::string&>());
    if (!link) return;
    links.push_back(std::move(*link));
  }
  for (const auto& link : links) {
    const auto event = link_event(link);
    if (!event) continue;
    // The window is shown before each emit, so an accepted link always arrives at a visible main
    // window.
    tray::show_main(app);
    common::ignore(app.emit_to("main", *event, link.href()),
                   "events are fire and forget: no window to receive one is no error");
  }
}

void handle_second_start(shell::App& app, const std::vector<std::string>& args,
                         const std::string&) {
  // The launch's arguments go to the plug-in only once it is registered. The working directory is
  // not used.
  if (shell::deep_link::registered(app)) shell::deep_link::handle_cli_arguments(app, args);
  tray::show_main(app);
  maintenance::forward(app, args);
}

void register_link_schemes(shell::App& app) {
  shell::deep_link::register_all(app, [](common::Status registered) {
    if (!registered) common::log::write("Pelmora protocol registration unavailable");
  });
}
void listen_for_links(shell::App& app) {
  shell::deep_link::listen(app, [&app](const std::string& payload) { handle_links(app, payload); });
}
}  // namespace core
