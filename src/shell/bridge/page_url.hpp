// The address a window starts at: application pages live under the "app" scheme's own origin.
#pragma once
#include <string>
#include <string_view>

namespace shell {
// Also how the command bridge tells the application's own pages from remote ones.
inline constexpr std::string_view kAppOrigin = "app://localhost";

// "launcher" -> "app://localhost/launcher"; an absolute URL ("about:blank") is kept as is.
std::string page_url(std::string_view definition_url);
}  // namespace shell
