/*
 * Checks a parsed URL against the sign-in hand-off shape. It requires the scheme "pelmora", the
 * given host, an empty path or a single empty segment, no credentials, port or fragment, and
 * exactly two form pairs. The two pairs are "state" and "ticket", each a 43-character token.
 */
#include "common/handoff_url.hpp"

#include <algorithm>

namespace auth {
namespace {
bool token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}
}  // namespace

bool handoff_url(const common::Url& url, std::string_view host) {
  if (url.scheme != "pelmora" || url.host != host) return false;
  if (url.opaque_path) return false;
  if (!url.path.empty() && !(url.path.size() == 1 && url.path[0].empty())) return false;
  if (!url.username.empty() || !url.password.empty() || url.port || url.fragment) return false;
  const auto pairs = common::parse_form_urlencoded(url.query.value_or(""));
  // Two pairs holding exactly one "state" and one "ticket" leave no room for any other name.
  if (pairs.size() != 2) return false;
  for (std::string_view name : {"state", "ticket"}) {
    const auto count = std::ranges::count_if(pairs, [&](const auto& p) { return p.first == name; });
    if (count != 1) return false;
    const auto& value =
        std::ranges::find_if(pairs, [&](const auto& p) { return p.first == name; })->second;
    if (value.size() != 43 || !std::ranges::all_of(value, token_char)) return false;
  }
  return true;
}
}  // namespace auth
