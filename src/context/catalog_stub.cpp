// Placeholder until the embedded catalog lands.
#include "context/catalog.hpp"

#include "update/updates.hpp"

namespace context {
std::unique_ptr<shell::AssetProvider> embedded_catalog() {
  return std::make_unique<update::NoAssets>();
}
}  // namespace context
