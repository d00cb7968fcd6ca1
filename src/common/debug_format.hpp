// The quoted debug form of texts used in messages: "a\"b\n", Some("1.2"), None.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace common {
// In double quotes; backslash escapes for " \ tab LF CR NUL; other control, invisible and
// combining characters as \u{hex}. Ill-formed UTF-8 is shown as U+FFFD.
std::string debug_text(std::string_view text);

// Some("...") or None.
std::string debug_optional(const std::optional<std::string>& text);
}  // namespace common
