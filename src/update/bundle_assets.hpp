// The asset provider of the web view: tray popup files, then the served bundle on disk, else
// the embedded catalog.
#pragma once
#include <memory>
#include <optional>
#include <string_view>

#include "shell/assets.hpp"
#include "update/updates.hpp"

namespace update {
// The tray popup page's compiled-in files by exact name ("__tray/menu.js"); none for any
// other name. Generated from the file list in CMakeLists.txt.
std::optional<std::string_view> tray_popup_file(std::string_view name);

class BundleAssets final : public shell::AssetProvider {
 public:
  BundleAssets(std::unique_ptr<shell::AssetProvider> catalog, std::shared_ptr<Updates> updates);
  void setup(shell::App&) override {}
  std::optional<std::string> get(std::string_view key) const override;
  std::vector<std::pair<std::string, std::string_view>> entries() const override;
  std::vector<shell::ScriptHash> policy_hashes(std::string_view page_key) const override;
  // The same rules as `get`; a large bundle file is read as the web view takes it.
  std::unique_ptr<shell::AssetStream> open(std::string_view key) const override;

 private:
  std::unique_ptr<shell::AssetProvider> catalog_;
  std::shared_ptr<Updates> updates_;
};
}  // namespace update
