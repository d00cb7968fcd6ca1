// The bundle store's part of start-up: swap settling, opening, and the asset provider swap.
#pragma once
#include <memory>

#include "shell/app.hpp"
#include "update/updates.hpp"

namespace core {
// Settles a pending executable swap, opens the store, records whether the embedded catalog
// holds the game and puts the bundle provider in front of the catalog. A `later_launch` (another
// instance already runs) settles nothing and opens the store read-only: the swap and the bundle
// trial belong to the running instance.
std::shared_ptr<update::Updates> open_bundle_store(shell::ApplicationContext& context,
                                                   bool later_launch = false);
}  // namespace core
