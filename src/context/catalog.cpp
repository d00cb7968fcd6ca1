#include "context/catalog.hpp"

#include "context/asset_catalog.hpp"

namespace context::generated {
// Written by the catalog generator from the web directory of this build.
const CatalogTables& embedded();
}  // namespace context::generated

namespace context {
std::unique_ptr<shell::AssetProvider> embedded_catalog() {
  return std::make_unique<AssetCatalog>(generated::embedded());
}
}  // namespace context
