/*
 * Decodes the command name from a bridge request path, and derives the caller's origin from the
 * Origin header or, failing that, the Referer header.
 */
#include "shell/bridge/ipc_request.hpp"

namespace shell {
namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> command_from_path(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  std::string command;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      command += path[i];
      continue;
    }
    // A '%' needs two more characters. "a%4" and a trailing "%" give none rather than being kept
    // as they are.
    if (i + 2 >= path.size()) return std::nullopt;
    int high = hex_value(path[i + 1]), low = hex_value(path[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    command += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Rejects an empty name and any decoded NUL byte, such as one from "%00".
  if (command.empty() || command.find('\0') != std::string::npos) return std::nullopt;
  return command;
}

std::optional<std::string> request_origin(std::optional<std::string_view> origin,
                                          std::optional<std::string_view> referer) {
  // An empty Origin is treated as absent, and the Referer is used instead.
  if (origin && !origin->empty()) return std::string(*origin);
  if (!referer) return std::nullopt;
  auto scheme_end = referer->find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  auto authority_end = referer->find_first_of("/?#", scheme_end + 3);
  std::string_view result = referer->substr(0, authority_end);
  if (result.size() == scheme_end + 3) return std::nullopt;
  return std::string(result);
}
}  // namespace shell
