// The embedded catalog of the game's web files.
#pragma once
#include <memory>

#include "shell/assets.hpp"

namespace context {
// The catalog compiled into this executable.
std::unique_ptr<shell::AssetProvider> embedded_catalog();
}  // namespace context
