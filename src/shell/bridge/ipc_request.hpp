// What the command bridge reads off one request: the command and the calling page's origin.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge/page_url.hpp"

namespace shell {
// "/plugin%3Awindow%7Cclose" -> "plugin:window|close"; none for an empty or malformed path.
std::optional<std::string> command_from_path(std::string_view path);

// The Origin header, else the scheme and authority of the Referer; none when neither is usable.
std::optional<std::string> request_origin(std::optional<std::string_view> origin,
                                          std::optional<std::string_view> referer);

inline bool is_own_origin(const std::optional<std::string>& origin) {
  return origin && *origin == kAppOrigin;
}
}  // namespace shell
