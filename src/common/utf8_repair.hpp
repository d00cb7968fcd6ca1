// Makes any byte string valid UTF-8, as a browser decodes it.
#pragma once
#include <string>
#include <string_view>

namespace common {
// Each maximal invalid subpart becomes U+FFFD (the WHATWG decoder's rule); valid input is
// unchanged.
std::string repair_utf8(std::string_view bytes);
}  // namespace common
