// One loaded bundle: its version directory and the script hashes of its pages.
#pragma once
#include <filesystem>
#include <optional>

#include "update/csp_record.hpp"

namespace update {
struct Bundle {
  std::filesystem::path root;
  HashRecord hashes;
};

// The bundle in `directory` when it holds a valid "pelmora-csp.json" and an "index.html"
// entry; nothing otherwise.
std::optional<Bundle> load_bundle(const std::filesystem::path& directory);
}  // namespace update
