// Rewrites a file so that a crash leaves either the old or the new content.
#pragma once
#include <filesystem>
#include <string_view>

#include "common/posix_file.hpp"  // read_file, the reading side
#include "common/result.hpp"

namespace common {
// Writes `bytes` to a ".tmp" sibling, flushes it to disk and renames it over `path`.
// Creates the parent directories on demand.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
}  // namespace common
