/*
 * Pins common::base64 to the standard padded alphabet. decode returns nullopt for anything but the
 * canonical form, and encode's output round-trips for every length from 0 to 69.
 */
#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace {
struct DecodeCase {
  const char* what;
  std::string text;
  std::optional<std::string> bytes;
};

// Canonical means length a multiple of four, at most two '=' and only at the end, and zero unused
// bits in the last symbol. 'g' is 32 (100000), leaving no stray bits after "Z". 'h' is 33, which
// leaves a 1, so "Zh==" fails.
TEST(Base64, DecodesOnlyTheCanonicalForm) {
  const DecodeCase cases[] = {
      {"empty", "", std::string()},
      {"no padding needed", "Zm9v", std::string("foo")},
      {"one pad", "Zm8=", std::string("fo")},
      {"two pads", "Zg==", std::string("f")},
      {"both symbols", "+/8=", std::string("\xfb\xff")},
      {"missing padding", "Zg", std::nullopt},
      {"missing one pad", "Zm8", std::nullopt},
      {"stray bits after one byte", "Zh==", std::nullopt},
      {"stray bits after two bytes", "Zm9=", std::nullopt},
      {"padding in the middle", "Zg==Zm9v", std::nullopt},
      {"three pads", "Z===", std::nullopt},
      {"line break inside", "Zm9v\nZm9v", std::nullopt},
      {"blank", "Zm9v ", std::nullopt},
      {"url-safe alphabet", "-_8=", std::nullopt},
      {"pad then char", "Zg=a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(common::base64::decode(c.text), c.bytes) << c.what;
}

TEST(Base64, EncodeRoundTripsEveryLength) {
  std::string bytes;
  // Lengths 0 to 69 hit every remainder mod 3 many times. i*37+200 wraps as a char, so the bytes
  // include values above 0x7f.
  for (int i = 0; i < 70; ++i) {
    const std::string text = common::base64::encode(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(common::base64::decode(text), bytes);
    bytes += static_cast<char>(i * 37 + 200);
  }
}
}  // namespace
