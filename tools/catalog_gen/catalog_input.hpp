// The web directory read as catalog input: keys, page rewrites, hashes and distinct contents.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace catalog_gen {
using Digest = std::array<unsigned char, 32>;

// The bytes of one distinct content: a file on disk, or a rewritten page held in memory.
struct Content {
  std::filesystem::path path;
  std::optional<std::string> bytes;
  uint64_t size = 0;
};

struct InputFile {
  std::string key;
  uint32_t stream = 0;
  std::optional<std::vector<std::string>> page_hashes;  // set for pages
};

struct CatalogInput {
  std::vector<InputFile> files;            // sorted by key bytes
  std::vector<Content> streams;            // one per distinct content, in order of first key
  std::vector<std::string> global_hashes;  // sorted, duplicates kept
  uint64_t raw_bytes = 0;
};

// Reads `size` bytes of `content` in chunks and hands each to `sink`.
common::Status read_content(const Content& content,
                            const std::function<void(std::string_view)>& sink);

common::Result<CatalogInput> read_web_dir(const std::filesystem::path& web_dir);
}  // namespace catalog_gen
