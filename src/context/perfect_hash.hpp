// The catalog's minimal perfect hash: one probe per lookup, no chains.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace context {
struct Displacement {
  uint32_t first;
  uint32_t second;
  bool operator==(const Displacement&) const = default;
};

// The only slot where `key` can be; none when the map is empty. The caller compares the key.
std::optional<uint32_t> perfect_slot(std::string_view key, uint64_t hash_key,
                                     std::span<const Displacement> pairs, size_t entries);

// One displacement pair per five keys, rounded up.
constexpr size_t displacement_count(size_t keys) {
  return (keys + 4) / 5;
}

struct PerfectHash {
  uint64_t hash_key = 0;
  std::vector<Displacement> pairs;
  std::vector<uint32_t> slot_keys;  // slot -> index of the key stored there
};

// Tries hash keys from a fixed sequence until every key gets its own slot, so the same keys
// always give the same tables. Keys must be distinct.
common::Result<PerfectHash> build_perfect_hash(std::span<const std::string> keys);
}  // namespace context
