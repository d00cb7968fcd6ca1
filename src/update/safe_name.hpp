// The name rule for every bundle path that comes from outside.
#pragma once
#include <string_view>

namespace update::bundle_zip {
// True for a non-empty relative "/"-separated path without "\", ":" or NUL whose
// components are all non-empty and neither "." nor "..": it stays inside its directory.
bool safe_name(std::string_view name);
}  // namespace update::bundle_zip
