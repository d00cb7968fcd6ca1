/*
 * Loads one bundle directory: its hash record must be a readable regular file that parses, and
 * index.html must exist, an error while checking counting as missing.
 */
#include "update/bundle.hpp"

#include "common/posix_file.hpp"

namespace update {
std::optional<Bundle> load_bundle(const std::filesystem::path& directory) {
  auto text = common::read_file(directory / kCspFile, common::FileKinds::regular_only);
  if (!text) return std::nullopt;
  auto hashes = parse_hash_record(*text);
  if (!hashes) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::exists(directory / "index.html", ec)) return std::nullopt;
  return Bundle{directory, std::move(*hashes)};
}
}  // namespace update
