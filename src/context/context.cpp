#include "context/context.hpp"

namespace context {
shell::ApplicationContext build_application_context(std::unique_ptr<shell::AssetProvider> catalog) {
  shell::ApplicationContext ctx;
  ctx.assets = std::move(catalog);
  return ctx;
}
}  // namespace context
