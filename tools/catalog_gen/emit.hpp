// Writes the catalog as an assembler file that includes the payload and a C++ file of tables.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "context/catalog_tables.hpp"

namespace catalog_gen {
struct Layout {
  std::vector<context::StreamRef> streams;
  uint64_t file_hash_key = 0;
  std::vector<context::Displacement> file_pairs;
  std::vector<std::pair<std::string, uint32_t>> files;  // slot order: key, stream
  std::vector<std::string> global_hashes;
  std::vector<std::string> page_hashes;  // flat
  std::vector<context::HashList> page_lists;
  uint64_t page_hash_key = 0;
  std::vector<context::Displacement> page_pairs;
  std::vector<std::pair<std::string, uint32_t>> pages;  // slot order: key, list
};

// `name` names the blob symbol and the accessor context::generated::<name>().
common::Status emit(const Layout& layout, const std::string& name,
                    const std::filesystem::path& payload, const std::filesystem::path& asm_file,
                    const std::filesystem::path& cpp_file);
}  // namespace catalog_gen
