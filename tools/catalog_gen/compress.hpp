// Compresses each distinct content into one brotli stream, in parallel, into one payload file.
#pragma once
#include <filesystem>
#include <vector>

#include "catalog_input.hpp"
#include "context/catalog_tables.hpp"

namespace catalog_gen {
// Writes the streams to `payload` in the order of `contents`; every stream is checked to
// decode to its input before it is written.
common::Result<std::vector<context::StreamRef>> compress_all(const std::vector<Content>& contents,
                                                             const std::filesystem::path& payload,
                                                             int quality, unsigned jobs);
}  // namespace catalog_gen
