// The window shell's own name and version, as the page's app queries see them.
#pragma once
#include <string_view>

namespace shell {
inline constexpr std::string_view kShellName = "tide";
inline constexpr std::string_view kShellVersion = "1.0.0";
// The "core:app" version query; sorts between "supports_multiple_windows" and "version".
inline constexpr std::string_view kShellVersionCommand = "tide_version";
}  // namespace shell
