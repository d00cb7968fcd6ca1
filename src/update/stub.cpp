// Placeholder bodies until the update commands and the executable swap land.
#include "update/updates.hpp"

namespace update {
void settle_shell(std::string_view) {}
common::Result<nlohmann::json> pelmora_update_bundle(shell::App&, std::shared_ptr<Updates>,
                                                     const nlohmann::json&) {
  return common::fail("unsupported");
}
common::Result<nlohmann::json> pelmora_update_shell(shell::App&, std::shared_ptr<Updates>,
                                                    const nlohmann::json&) {
  return common::fail("this build does not replace its own executable");
}
}  // namespace update
