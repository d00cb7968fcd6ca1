// The sign-in hand-off link rule shared by the "auth" and "discord" link hosts.
#pragma once
#include <string_view>

#include "common/url.hpp"

namespace auth {
// True when `url` is "pelmora://<host>" with no path beyond "/", no user, password, port or
// fragment, and a query of exactly one "state" and one "ticket", each 43 of [A-Za-z0-9_-].
bool handoff_url(const common::Url& url, std::string_view host);
}  // namespace auth
