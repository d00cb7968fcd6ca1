// A strict reader of bundle archives (zip, stored or deflated entries, no zip64).
#pragma once
#include <cstdint>
#include <filesystem>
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

// Receives the entries of an archive one at a time, in central-directory order, each entry's
// bytes in pieces as they are decoded. An entry is only good once `end` is called: its size and
// CRC are checked after the last piece.
class EntryVisitor {
 public:
  virtual ~EntryVisitor() = default;
  virtual void begin(const std::string& name, uint64_t size) = 0;
  virtual void data(std::string_view piece) = 0;
  virtual void end() = 0;
};

// The checks of `read`, with the same messages in the same order, over an archive in a file
// that is read piece by piece: memory stays at a few buffers, whatever the archive's size.
common::Status walk_file(const std::filesystem::path& archive, EntryVisitor& visitor);
}  // namespace update::bundle_zip
