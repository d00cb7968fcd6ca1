// The embedded file catalog as an asset provider: brotli streams found by a perfect hash.
#pragma once
#include <optional>
#include <string>

#include "context/catalog_tables.hpp"
#include "shell/assets.hpp"

namespace context {
class AssetCatalog final : public shell::AssetProvider {
 public:
  explicit AssetCatalog(const CatalogTables& tables) : tables_(tables) {}

  void setup(shell::App&) override {}
  // The exact key only (no ".html" or "/index.html" variants), decompressed whole.
  std::optional<std::string> get(std::string_view key) const override;
  std::vector<std::pair<std::string, std::string_view>> entries() const override;
  std::vector<shell::ScriptHash> policy_hashes(std::string_view page_key) const override;
  // Large files decompress as they are read; a stream found broken on the way ends in an error.
  std::unique_ptr<shell::AssetStream> open(std::string_view key) const override;

 private:
  const CatalogTables& tables_;
};

// The decompressed stream, or nothing when it is not one complete brotli stream. The buffer
// starts at `expected_size` when known, else at the compressed length, and grows as needed.
std::optional<std::string> brotli_decompress(std::string_view stream,
                                             std::optional<size_t> expected_size = std::nullopt);
}  // namespace context
