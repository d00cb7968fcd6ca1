// Which URLs the URL opener may open for a page: the "opener" scope's "url" patterns.
#pragma once
#include <optional>
#include <string_view>

#include "shell/app.hpp"

namespace shell {
// Success, or "Not allowed to open url {}{}" (the second part " with {app}" when one is named).
Status check_open_url(const ScopeValues& scope, std::string_view url,
                      std::optional<std::string_view> with);
}  // namespace shell
