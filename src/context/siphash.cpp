/*
 * Implements SipHash with configurable compression and finalisation round counts and a 128-bit
 * result. The four state words are seeded from the two key halves, absorb each whole 8-byte block,
 * then a final block holding the leftover bytes and the length, before two finalisation passes
 * yield the two output words.
 */
#include "context/siphash.hpp"

#include <bit>

namespace context {
namespace {
struct State {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
};

// Assembles n bytes little-endian, so the result is the same on any host; with n below 8 the high
// bytes stay zero.
uint64_t load_le(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}
}  // namespace

Hash128 siphash128(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view data) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  // This tweak and the later 0xee and 0xdd ones are what distinguish the 128-bit output variant.
  s.v1 ^= 0xee;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const size_t whole = data.size() - data.size() % 8;
  for (size_t i = 0; i < whole; i += 8) {
    const uint64_t m = load_le(p + i, 8);
    s.v3 ^= m;
    s.rounds(c_rounds);
    s.v0 ^= m;
  }
  // Only the low byte of the length survives the shift, e.g. 11 bytes give 0x0b << 56 combined
  // with the three trailing bytes.
  const uint64_t last = (uint64_t{data.size()} << 56) | load_le(p + whole, data.size() - whole);
  s.v3 ^= last;
  s.rounds(c_rounds);
  s.v0 ^= last;
  s.v2 ^= 0xee;
  s.rounds(d_rounds);
  Hash128 out{};
  out.first = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  s.rounds(d_rounds);
  out.second = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}
}  // namespace context
