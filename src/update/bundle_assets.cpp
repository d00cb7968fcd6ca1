#include "update/bundle_assets.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/posix_file.hpp"
#include "update/safe_name.hpp"

namespace update {
namespace {
// A bundle file read piece by piece; the bundle reference keeps its root alive meanwhile.
class BundleFileStream final : public shell::AssetStream {
 public:
  BundleFileStream(common::Fd fd, uint64_t size, std::shared_ptr<const Bundle> bundle)
      : fd_(std::move(fd)), size_(size), bundle_(std::move(bundle)) {}

  std::optional<uint64_t> size() const override { return size_; }

  common::Result<size_t> read(std::span<char> buffer) override {
    const size_t want = std::min<uint64_t>(buffer.size(), size_ - offset_);
    if (want == 0) return 0;
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer.data(), want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return common::fail(common::os_error(errno));
      // The length already went out with the response: a file that shrank is broken.
      if (n == 0) return common::fail("the file ended early");
      offset_ += uint64_t(n);
      return size_t(n);
    }
  }

 private:
  common::Fd fd_;
  uint64_t size_;
  uint64_t offset_ = 0;
  std::shared_ptr<const Bundle> bundle_;
};
}  // namespace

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
  auto bytes = common::read_file(bundle->root / name, common::FileKinds::regular_only);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::unique_ptr<shell::AssetStream> BundleAssets::open(std::string_view key) const {
  std::string_view name = key;
  while (name.starts_with('/')) name.remove_prefix(1);
  if (tray_popup_file(name)) return AssetProvider::open(key);
  std::shared_ptr<const Bundle> bundle = updates_->served();
  if (!bundle) return catalog_->open(key);
  if (!bundle_zip::safe_name(name)) return nullptr;
  // Never waits: a pipe at an asset path must not hold a worker thread.
  struct stat st {};
  auto fd = common::open_regular(bundle->root / name, st);
  if (!fd) return nullptr;
  if (uint64_t(st.st_size) < shell::kStreamedAssetSize) {
    fd->reset();
    return AssetProvider::open(key);
  }
  return std::make_unique<BundleFileStream>(std::move(*fd), uint64_t(st.st_size),
                                            std::move(bundle));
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
