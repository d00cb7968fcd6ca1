// The constant tables of a compiled-in catalog, as the catalog generator writes them.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "context/perfect_hash.hpp"

namespace context {
// One brotli stream inside the payload blob.
struct StreamRef {
  uint64_t offset;
  uint64_t length;
  uint64_t size;  // decompressed; decoding into a buffer of this size is several times faster
};

struct FileEntry {
  std::string_view key;
  uint32_t stream;
};

// kind: 0 script, 1 style.
struct HashRecord {
  uint8_t kind;
  std::string_view text;
};

// A run of records in the flat page-hash array.
struct HashList {
  uint32_t offset;
  uint32_t count;
};

struct PageEntry {
  std::string_view key;
  uint32_t list;
};

struct CatalogTables {
  const unsigned char* blob = nullptr;
  std::span<const StreamRef> streams;
  uint64_t file_hash_key = 0;
  std::span<const Displacement> file_pairs;
  std::span<const FileEntry> files;  // in slot order
  std::span<const HashRecord> global_hashes;
  std::span<const HashRecord> page_hashes;
  std::span<const HashList> page_lists;
  uint64_t page_hash_key = 0;
  std::span<const Displacement> page_pairs;
  std::span<const PageEntry> pages;  // in slot order
};
}  // namespace context
