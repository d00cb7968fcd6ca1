// A strict reader of bundle archives (zip, stored or deflated entries, no zip64).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "update/safe_name.hpp"

namespace update::bundle_zip {
struct Entry {
  std::string name;  // as stored, UTF-8, accepted by safe_name
  std::string data;  // uncompressed
  bool operator==(const Entry&) const = default;
};

// Declared uncompressed sizes of all files together may not exceed this.
inline constexpr uint64_t kMaxTotalSize = 536'870'912;

// Every file entry in central-directory order, or the first failure's text.
common::Result<std::vector<Entry>> read(std::string_view archive);
}  // namespace update::bundle_zip
