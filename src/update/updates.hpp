// The bundle store and what the shell core calls of it.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/app.hpp"
#include "shell/assets.hpp"

namespace update {
// The bundle store: "bundles" with its "state.json", the served bundle, the embedded-game flag.
class Updates {
 public:
  static Updates open(std::string_view identifier);
  Updates() = default;
  Updates(Updates&&) noexcept;
  Updates& operator=(Updates&&) noexcept;
  ~Updates();

  void set_embedded_game(bool present);
  bool embedded_game() const;

  struct Inner;
  Inner& inner() const { return *inner_; }

 private:
  std::unique_ptr<Inner> inner_;
};

// The identifier under XDG_DATA_HOME (set, even empty), else HOME/.local/share, else none.
std::optional<std::filesystem::path> local_data_dir(std::string_view name);

// Settles a pending replacement of the executable; may restart it and end this process.
void settle_shell(std::string_view identifier);

// Serves the tray popup files, then the served bundle, else the embedded catalog.
std::unique_ptr<shell::AssetProvider> make_bundle_assets(
    std::unique_ptr<shell::AssetProvider> embedded, std::shared_ptr<Updates> updates);

// The empty provider.
class NoAssets final : public shell::AssetProvider {
 public:
  void setup(shell::App&) override {}
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::pair<std::string, std::string_view>> entries() const override { return {}; }
  std::vector<shell::ScriptHash> policy_hashes(std::string_view) const override { return {}; }
};

// Command bodies.
nlohmann::json pelmora_update_info(const Updates& updates);
void pelmora_update_ready(Updates& updates);
// Async bodies: run off the main thread; the result is null or an error text.
common::Result<nlohmann::json> pelmora_update_bundle(shell::App& app,
                                                     std::shared_ptr<Updates> updates,
                                                     const nlohmann::json& args);
common::Result<nlohmann::json> pelmora_update_shell(shell::App& app,
                                                    std::shared_ptr<Updates> updates,
                                                    const nlohmann::json& args);
}  // namespace update
