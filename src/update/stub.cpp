// Placeholder bodies until the bundle store lands.
#include <cstdlib>

#include "update/updates.hpp"

namespace update {
struct Updates::Inner {
  bool embedded_game = false;
};
Updates Updates::open(std::string_view) {
  Updates u;
  u.inner_ = std::make_unique<Inner>();
  return u;
}
Updates::Updates(Updates&&) noexcept = default;
Updates& Updates::operator=(Updates&&) noexcept = default;
Updates::~Updates() = default;
void Updates::set_embedded_game(bool present) {
  inner_->embedded_game = present;
}
bool Updates::embedded_game() const {
  return inner_->embedded_game;
}

std::optional<std::filesystem::path> local_data_dir(std::string_view name) {
  if (const char* xdg = std::getenv("XDG_DATA_HOME")) return std::filesystem::path(xdg) / name;
  if (const char* home = std::getenv("HOME"))
    return std::filesystem::path(home) / ".local" / "share" / name;
  return std::nullopt;
}
void settle_shell(std::string_view) {}
std::unique_ptr<shell::AssetProvider> make_bundle_assets(
    std::unique_ptr<shell::AssetProvider> embedded, std::shared_ptr<Updates>) {
  return embedded;
}
nlohmann::json pelmora_update_info(const Updates&) {
  return nullptr;
}
void pelmora_update_ready(Updates&) {}
common::Result<nlohmann::json> pelmora_update_bundle(shell::App&, std::shared_ptr<Updates>,
                                                     const nlohmann::json&) {
  return common::fail("unsupported");
}
common::Result<nlohmann::json> pelmora_update_shell(shell::App&, std::shared_ptr<Updates>,
                                                    const nlohmann::json&) {
  return common::fail("this build does not replace its own executable");
}
}  // namespace update
