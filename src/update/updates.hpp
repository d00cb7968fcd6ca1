// The bundle store and what the shell core calls of it.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "update/bundle.hpp"
#include "update/state_record.hpp"

namespace update {
class Updates;

// Marks a version as being installed while it lives: the clean-up after a confirmed start
// leaves that version's directory and its ".tmp" staging directory alone.
class InstallGuard {
 public:
  InstallGuard(InstallGuard&& other) noexcept;
  InstallGuard& operator=(InstallGuard&&) = delete;
  ~InstallGuard();
  struct Registry;

 private:
  friend class Updates;
  InstallGuard(Registry* registry, std::string version);
  Registry* registry_;
  std::string version_;
};

// The bundle store: "bundles" with its "state.json", the served bundle, the embedded-game flag.
// The pointer mutex and the served-bundle lock are never held together, across file work or
// across a wait.
class Updates {
 public:
  // Opens the store of this identifier: trial start or roll-back, then saves "state.json".
  static Updates open(std::string_view identifier);
  // The same in a given bundles directory; none serves the embedded game and writes nothing.
  static Updates open_in(std::optional<std::filesystem::path> directory);
  Updates() = default;
  Updates(Updates&&) noexcept;
  Updates& operator=(Updates&&) noexcept;
  ~Updates();

  void set_embedded_game(bool present);
  bool embedded_game() const;

  // The bundles directory; none when no private place for it exists (then nothing is
  // installed or written).
  const std::optional<std::filesystem::path>& directory() const;

  // A copy of the state record.
  Pointer pointer() const;
  // Changes the record under its mutex; call save() afterwards if it changed.
  void change_pointer(const std::function<void(Pointer&)>& change);
  // Writes the record to "state.json"; failures are silent. Saves from several threads are
  // serialised, and the last one writes the latest record.
  void save() const;

  // The served bundle, or null while the embedded catalog is served.
  std::shared_ptr<const Bundle> served() const;
  void serve(std::shared_ptr<const Bundle> bundle);

  // Register before staging a version; keep the guard until the version is recorded.
  InstallGuard begin_install(std::string version) const;

  // Removes every directory in the store except ".objects", ".partial", the given versions,
  // the record's current and previous, and versions being installed with their ".tmp".
  void prune(const std::vector<std::string>& keep) const;

 private:
  struct Inner;
  static Updates load(std::optional<std::filesystem::path> directory);
  std::unique_ptr<Inner> inner_;
};

// The identifier under XDG_DATA_HOME (set, even empty), else HOME/.local/share, else none.
std::optional<std::filesystem::path> local_data_dir(std::string_view name);

// Whether a bundles directory entry survives the clean-up after a confirmed start, given the
// versions to keep (current, previous and those being installed).
bool kept_by_prune(std::string_view name, const std::vector<std::string>& versions,
                   const std::vector<std::string>& installing);

// Settles a pending replacement of the executable; may restart it and end this process.
void settle_shell(std::string_view identifier);

// Serves the tray popup files, then the served bundle, else the embedded catalog
// (see bundle_assets.hpp).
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

// The reply of pelmora_update_info, members in this order.
struct UpdateInfo {
  std::string shell_version;
  std::string fingerprint;
  std::optional<std::string> bundle_version;
  std::string target;
  bool can_replace_shell = false;
  bool game_installed = false;
  bool bundle_trial = true;
};
UpdateInfo update_info(const Updates& updates);
// The reply object with its members in their fixed order.
nlohmann::ordered_json update_info_json(const UpdateInfo& info);

// Command bodies.
void pelmora_update_ready(Updates& updates);
// Async bodies: run off the main thread; the result is null or an error text.
common::Result<nlohmann::json> pelmora_update_bundle(shell::App& app,
                                                     std::shared_ptr<Updates> updates,
                                                     const nlohmann::json& args);
common::Result<nlohmann::json> pelmora_update_shell(shell::App& app,
                                                    std::shared_ptr<Updates> updates,
                                                    const nlohmann::json& args);
}  // namespace update
