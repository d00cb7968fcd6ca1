/*
 * Opens the update store for this application and rewraps the embedded catalog so that assets are
 * served through the bundle store.
 */
#include "core/bundle_store_start.hpp"

#include <utility>

namespace core {
std::shared_ptr<update::Updates> open_bundle_store(shell::ApplicationContext& context) {
  update::settle_shell(context.identifier);
  auto updates = std::make_shared<update::Updates>(update::Updates::open(context.identifier));
  std::unique_ptr<shell::AssetProvider> embedded =
      std::exchange(context.assets, std::make_unique<update::NoAssets>());
  // Whether an embedded game exists is judged by one file, "/play/index.html"; a null catalog
  // counts as none.
  updates->set_embedded_game(embedded && embedded->get("/play/index.html").has_value());
  context.assets = update::make_bundle_assets(std::move(embedded), updates);
  return updates;
}
}  // namespace core
