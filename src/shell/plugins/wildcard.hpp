// Whole-text wildcard patterns in which only "*" is special (any run of characters, "/" too).
#pragma once
#include <string_view>

namespace shell {
bool wildcard_match(std::string_view pattern, std::string_view text);
}  // namespace shell
