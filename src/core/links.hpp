// Links of the "pelmora" scheme and later launches, handed to the running game window.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/url.hpp"
#include "shell/app.hpp"

namespace core {
// The page event a link is forwarded as: the Discord hand-off, the sign-in hand-off or a play
// link, tested in that order; none when no rule accepts it.
std::optional<std::string_view> link_event(const common::Url& link);

// Listener of "deep-link://new-url": a JSON array of link texts. One element that is not a URL
// drops the whole event; each accepted link shows the main window and goes to "main".
void handle_links(shell::App& app, std::string_view payload);

// A later launch: its links, then the main window to the front, then its maintenance flag.
void handle_second_start(shell::App& app, const std::vector<std::string>& args,
                         const std::string& cwd);

// Registers the link schemes of the plug-in settings with the desktop; a failure leaves the
// warning "Pelmora protocol registration unavailable" and nothing else.
void register_link_schemes(shell::App& app);
// Subscribes handle_links to links forwarded by the desktop.
void listen_for_links(shell::App& app);
}  // namespace core
