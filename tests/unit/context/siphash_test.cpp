/*
 * Checks siphash128 against fixed digests for two round settings, c=2,d=4 and c=1,d=3. The
 * messages have several lengths and the key is fixed. The hex helper turns the two 64-bit output
 * words into the 32-character text that the expected digests are written in, and CaseName names
 * each case.
 */
#include "context/siphash.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/case_name.hpp"

namespace {
using test_support::PrintTo;

// Key 00..0f, message 00..n-1. SipHash-2-4 rows are the published 128-bit reference vectors;
// the SipHash-1-3 rows come from OpenSSL's SIPHASH MAC with c-rounds 1 and d-rounds 3.
struct Vector {
  const char* name;
  int c, d;
  // Lengths 0, 1, 7, 8, 15 and 63 cover an empty message, a partial final block, exactly one
  // 8-byte block, and longer inputs that end in partial blocks.
  size_t length;
  const char* digest;  // 16 bytes, hex
};

// Prints first, then second, each word low byte first as two uppercase hex digits, giving 32
// characters.
std::string hex(const context::Hash128& h) {
  std::string out;
  // Two hex digits plus the terminating NUL that snprintf writes.
  char buf[3];
  for (uint64_t word : {h.first, h.second})
    for (int i = 0; i < 8; ++i) {
      std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>((word >> (8 * i)) & 0xff));
      out += buf;
    }
  return out;
}

class SipHash : public testing::TestWithParam<Vector> {};

TEST_P(SipHash, MatchesVector) {
  const Vector& v = GetParam();
  std::string message;
  // Message bytes are 0, 1, ..., length-1.
  for (size_t i = 0; i < v.length; ++i) message += static_cast<char>(i);
  // Read low byte first, the two key words give the bytes 00 through 0f in order.
  EXPECT_EQ(
      hex(context::siphash128(v.c, v.d, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, message)),
      v.digest);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, SipHash,
    testing::Values(Vector{"SipHash24Length0", 2, 4, 0, "A3817F04BA25A8E66DF67214C7550293"},
                    Vector{"SipHash24Length1", 2, 4, 1, "DA87C1D86B99AF44347659119B22FC45"},
                    Vector{"SipHash24Length7", 2, 4, 7, "A1F1EBBED8DBC153C0B84AA61FF08239"},
                    Vector{"SipHash24Length8", 2, 4, 8, "3B62A9BA6258F5610F83E264F31497B4"},
                    Vector{"SipHash24Length15", 2, 4, 15, "5493E99933B0A8117E08EC0F97CFC3D9"},
                    Vector{"SipHash24Length63", 2, 4, 63, "5150D1772F50834A503E069A973FBD7C"},
                    Vector{"SipHash13Length0", 1, 3, 0, "E77EBCB22788A5BEFD62DB6ADD303001"},
                    Vector{"SipHash13Length1", 1, 3, 1, "FC6F370460D3EDA85E0573CC2B2FF063"},
                    Vector{"SipHash13Length7", 1, 3, 7, "1084B923F2AAE0C3A62F2EC80848AB77"},
                    Vector{"SipHash13Length8", 1, 3, 8, "AA12FEE1D5E3DAB4724F16AB35F9C799"},
                    Vector{"SipHash13Length15", 1, 3, 15, "C17E5505B2BD526C2921CDEC1E7E0109"},
                    Vector{"SipHash13Length63", 1, 3, 63, "4C5800E34EFE426F079F6B0AA75260AD"}),
    test_support::CaseName());
}  // namespace
