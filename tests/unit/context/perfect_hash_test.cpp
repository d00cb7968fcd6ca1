/*
 * Builds perfect hashes over generated path keys of several sizes. It checks that each key maps to
 * its own slot, which records that key's index, and that near variants are rejected by comparing
 * against the stored key. It also checks that building twice gives identical tables, that empty
 * input works and that duplicate keys are refused. perfect_slot needs the hash key, the pair table
 * and the key count from the same build.
 */
#include "context/perfect_hash.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/case_name.hpp"

namespace {
using test_support::PrintTo;

// Produces "/game/item-0.webp" up to "/game/item-(n-1).webp", which are distinct for any n.
std::vector<std::string> keys_of(size_t n) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < n; ++i) keys.push_back("/game/item-" + std::to_string(i) + ".webp");
  return keys;
}

struct Size {
  const char* name;
  size_t keys;
};

class PerfectHash : public testing::TestWithParam<Size> {};

TEST_P(PerfectHash, EveryKeyHasItsOwnSlotAndVariantsMiss) {
  const auto keys = keys_of(GetParam().keys);
  const auto built = context::build_perfect_hash(keys);
  ASSERT_TRUE(built) << built.error();
  // One pair per started group of five keys, i.e. ceil(n/5): 1 key gives 1, 6 keys give 2, 21 keys
  // give 5, 2000 keys give 400.
  EXPECT_EQ(built->pairs.size(), (keys.size() + 4) / 5);
  ASSERT_EQ(built->slot_keys.size(), keys.size());

  std::set<uint32_t> slots;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto slot = context::perfect_slot(keys[i], built->hash_key, built->pairs, keys.size());
    ASSERT_TRUE(slot);
    // slot_keys maps a slot back to the index of the key placed there.
    EXPECT_EQ(built->slot_keys[*slot], i);
    slots.insert(*slot);
  }
  // As many distinct slots as keys means no two keys share a slot.
  EXPECT_EQ(slots.size(), keys.size());

  // A lookup is found only when the stored key in its slot is byte-equal.
  const auto found = [&](const std::string& key) {
    const auto slot = context::perfect_slot(key, built->hash_key, built->pairs, keys.size());
    // perfect_slot can return a slot for a key that was never inserted, so membership needs the
    // byte comparison with the stored key.
    return slot && keys[built->slot_keys[*slot]] == key;
  };
  for (const auto& key : keys) {
    std::string upper = key;
    // Index 1 is the 'g' of "/game", so only that letter's case changes.
    upper[1] = 'G';
    EXPECT_FALSE(found(upper));
    EXPECT_FALSE(found(key + "/"));
  }
  EXPECT_FALSE(found(""));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PerfectHash,
                         testing::Values(Size{"Keys1", 1}, Size{"Keys2", 2}, Size{"Keys5", 5},
                                         Size{"Keys6", 6}, Size{"Keys21", 21},
                                         Size{"Keys2000", 2000}),
                         test_support::CaseName());

TEST(PerfectHashBuild, SameKeysGiveSameTables) {
  const auto keys = keys_of(300);
  const auto a = context::build_perfect_hash(keys), b = context::build_perfect_hash(keys);
  ASSERT_TRUE(a && b);
  // The same input gives the same hash key and tables, so the result depends only on the keys.
  EXPECT_EQ(a->hash_key, b->hash_key);
  EXPECT_EQ(a->pairs, b->pairs);
  EXPECT_EQ(a->slot_keys, b->slot_keys);
}

TEST(PerfectHashBuild, EmptyMapFindsNothingAndDuplicatesAreRefused) {
  const auto empty = context::build_perfect_hash({});
  ASSERT_TRUE(empty);
  // With zero keys a lookup returns no slot.
  EXPECT_FALSE(context::perfect_slot("/index.html", empty->hash_key, empty->pairs, 0));
  const std::vector<std::string> twice{"/a", "/a"};
  // Two equal keys cannot get different slots, so the build fails.
  EXPECT_FALSE(context::build_perfect_hash(twice));
}
}  // namespace
