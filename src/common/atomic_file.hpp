// Rewrites a file so that a crash leaves either the old or the new content.
#pragma once
#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace common {
// Writes `bytes` to a ".tmp" sibling, flushes it to disk and renames it over `path`.
// Creates the parent directories on demand.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file; a directory or a read that fails midway is an error too. The error text
// carries the OS reason.
Result<std::string> read_file(const std::filesystem::path& path);
}  // namespace common
