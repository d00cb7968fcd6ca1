/*
 * Turns a window's URL setting into the URL to load. A value with a scheme is kept as it is;
 * anything else becomes a path under kAppOrigin, with a "/" added when missing, so "settings.html"
 * becomes kAppOrigin + "/settings.html".
 */
#include "shell/bridge/page_url.hpp"

#include <cctype>

namespace shell {
namespace {
// A URL scheme: a letter, then letters, digits, "+", "-" or ".", ended by ":".
bool has_scheme(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (std::size_t i = 1; i < url.size(); ++i) {
    unsigned char c = url[i];
    if (c == ':') return true;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  // A string with no ':' reached has no scheme. "a/b:c" is also treated as a path, because '/'
  // stops the scan before the ':'.
  return false;
}
}  // namespace

std::string page_url(std::string_view definition_url) {
  if (has_scheme(definition_url)) return std::string(definition_url);
  std::string url(kAppOrigin);
  if (definition_url.empty() || definition_url.front() != '/') url += '/';
  url += definition_url;
  return url;
}
}  // namespace shell
