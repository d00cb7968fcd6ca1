// The compiled-in configuration and the record the window shell is built from.
#pragma once
#include <memory>

#include "shell/app.hpp"

namespace context {
// Builds the application context around the embedded catalog.
shell::ApplicationContext build_application_context(std::unique_ptr<shell::AssetProvider> catalog);
}  // namespace context
