#include "update/bundle_assets.hpp"

#include "update/read_file.hpp"
#include "update/safe_name.hpp"

namespace update {
BundleAssets::BundleAssets(std::unique_ptr<shell::AssetProvider> catalog,
                           std::shared_ptr<Updates> updates)
    : catalog_(std::move(catalog)), updates_(std::move(updates)) {}

std::optional<std::string> BundleAssets::get(std::string_view key) const {
  std::string_view name = key;
  while (name.starts_with('/')) name.remove_prefix(1);
  if (auto tray = tray_popup_file(name)) return std::string(*tray);
  const std::shared_ptr<const Bundle> bundle = updates_->served();
  // A served bundle replaces the catalog entirely: what it lacks stays missing.
  if (!bundle) return catalog_->get(key);
  if (!bundle_zip::safe_name(name)) return std::nullopt;
  auto bytes = read_whole_file(bundle->root / name);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::vector<std::pair<std::string, std::string_view>> BundleAssets::entries() const {
  return catalog_->entries();
}

std::vector<shell::ScriptHash> BundleAssets::policy_hashes(std::string_view page_key) const {
  const std::shared_ptr<const Bundle> bundle = updates_->served();
  if (!bundle) return catalog_->policy_hashes(page_key);
  // No page has this name, so the catalog answers its global list alone.
  std::vector<shell::ScriptHash> hashes = catalog_->policy_hashes("/__pelmora_no_such_page__.html");
  if (auto page = bundle->hashes.find(std::string(page_key)); page != bundle->hashes.end())
    for (const std::string& hash : page->second)
      hashes.push_back(shell::ScriptHash{shell::ScriptHash::Kind::Script, hash});
  return hashes;
}

std::unique_ptr<shell::AssetProvider> make_bundle_assets(
    std::unique_ptr<shell::AssetProvider> embedded, std::shared_ptr<Updates> updates) {
  return std::make_unique<BundleAssets>(std::move(embedded), std::move(updates));
}
}  // namespace update
