// The bundle store's part of start-up: swap settling, opening, and the asset provider swap.
#pragma once
#include <memory>

#include "shell/app.hpp"
#include "update/updates.hpp"

namespace core {
// Settles a pending executable swap, opens the store, records whether the embedded catalog
// holds the game and puts the bundle provider in front of the catalog. Only the instance that
// owns the single-instance name may call it: the swap and the bundle trial are its own.
std::shared_ptr<update::Updates> open_bundle_store(shell::ApplicationContext& context);
}  // namespace core
