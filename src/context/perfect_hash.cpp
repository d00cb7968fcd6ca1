/*
 * Builds and queries a minimal perfect hash in the hash-and-displace style: each key's SipHash-1-3
 * digest gives a bucket hash g and two slot hashes f1 and f2, and each bucket gets a displacement
 * pair sending all its keys to free slots. Construction places the largest buckets first, trying
 * pairs in order; when a bucket can't be placed, the next hash key from a seeded splitmix64
 * sequence is tried. Lookup repeats the same arithmetic with the stored pairs, so builder and
 * perfect_slot must share hashes_of and slot_of.
 */
#include "context/perfect_hash.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "context/siphash.hpp"

namespace context {
namespace {
struct KeyHashes {
  uint32_t g, f1, f2;
};

KeyHashes hashes_of(std::string_view key, uint64_t hash_key) {
  const Hash128 h = siphash13_128(0, hash_key, key);
  // The high and low halves of the first word give g and f1, the low half of the second gives f2;
  // the second word's high half is unused.
  return {static_cast<uint32_t>(h.first >> 32), static_cast<uint32_t>(h.first),
          static_cast<uint32_t>(h.second)};
}

uint32_t slot_of(const KeyHashes& h, Displacement d, uint32_t entries) {
  // The arithmetic is in uint32_t, so products and sums wrap modulo 2^32 before the final modulo
  // by the entry count.
  return (d.second + h.f1 * d.first + h.f2) % entries;
}

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::optional<PerfectHash> try_hash_key(std::span<const std::string> keys, uint64_t hash_key) {
  const auto n = static_cast<uint32_t>(keys.size());
  const size_t bucket_count = displacement_count(keys.size());
  std::vector<KeyHashes> hashes;
  hashes.reserve(n);
  for (const auto& k : keys) hashes.push_back(hashes_of(k, hash_key));

  std::vector<std::vector<uint32_t>> buckets(bucket_count);
  // There are ceil(n/5) buckets, e.g. 12 keys give 3 buckets of about four keys each.
  for (uint32_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // stable_sort keeps equal-sized buckets in index order, so a given hash key always yields the
  // same tables.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });

  constexpr uint32_t kFree = UINT32_MAX;
  PerfectHash out;
  out.hash_key = hash_key;
  out.pairs.assign(bucket_count, Displacement{0, 0});
  out.slot_keys.assign(n, kFree);
  // tried marks slots taken earlier under the current candidate pair, tagged by generation, so two
  // keys of one bucket landing together are caught without clearing the array per attempt.
  std::vector<uint64_t> tried(n, 0);
  uint64_t generation = 0;
  std::vector<uint32_t> slots;
  for (size_t b : order) {
    const auto& bucket = buckets[b];
    if (bucket.empty()) break;  // sorted by size: the rest are empty too
    bool placed = false;
    // Up to n*n candidate pairs per bucket, with both components below n.
    for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++generation;
        slots.clear();
        bool fits = true;
        for (uint32_t key : bucket) {
          const uint32_t s = slot_of(hashes[key], {d1, d2}, n);
          if (out.slot_keys[s] != kFree || tried[s] == generation) {
            fits = false;
            break;
          }
          tried[s] = generation;
          slots.push_back(s);
        }
        if (!fits) continue;
        // Slots are committed only after the whole bucket fits, so a failed candidate leaves
        // slot_keys unchanged.
        for (size_t i = 0; i < bucket.size(); ++i) out.slot_keys[slots[i]] = bucket[i];
        out.pairs[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return out;
}
}  // namespace

std::optional<uint32_t> perfect_slot(std::string_view key, uint64_t hash_key,
                                     std::span<const Displacement> pairs, size_t entries) {
  // Every string maps to some slot, so the caller must still compare the key found there.
  if (entries == 0 || pairs.empty()) return std::nullopt;
  const KeyHashes h = hashes_of(key, hash_key);
  return slot_of(h, pairs[h.g % pairs.size()], static_cast<uint32_t>(entries));
}

common::Result<PerfectHash> build_perfect_hash(std::span<const std::string> keys) {
  if (std::unordered_set<std::string_view>(keys.begin(), keys.end()).size() != keys.size())
    return common::fail("duplicate key");
  // Counts are held in uint32_t and UINT32_MAX marks a free slot, so the key count must stay below
  // it.
  if (keys.size() >= UINT32_MAX) return common::fail("too many keys");
  uint64_t state = 0x50454c4d4f524100ULL;
  // With no keys the first attempt succeeds with empty tables; after 1000 failed hash keys
  // construction gives up.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (auto built = try_hash_key(keys, splitmix64(state))) return std::move(*built);
  }
  return common::fail("no hash key gives every key its own slot");
}
}  // namespace context
