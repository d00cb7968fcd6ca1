// The rule for bundle version texts: 1 to 32 bytes of digit groups joined by single dots.
#pragma once
#include <string_view>

namespace update {
bool valid_version(std::string_view version);
}  // namespace update
