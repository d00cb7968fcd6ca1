// The signed list of a bundle version's files: "pelmora-desktop-manifest/1 <version>" lines.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace update {
struct ManifestEntry {
  std::string hash;  // 64 lower-case hexadecimal digits
  std::string name;  // accepted by bundle_zip::safe_name
  uint64_t size = 0;
  bool operator==(const ManifestEntry&) const = default;
};

// The entries in line order, or the first failure's text.
common::Result<std::vector<ManifestEntry>> parse_manifest(std::string_view text,
                                                          std::string_view version);
}  // namespace update
