// The content type the asset protocol sends for a key, by its file ending.
#pragma once
#include <string_view>

namespace shell {
std::string_view content_type_for(std::string_view key);
}  // namespace shell
