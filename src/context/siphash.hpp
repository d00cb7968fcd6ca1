// SipHash with a chosen number of compression and finalisation rounds, 128-bit output.
#pragma once
#include <cstdint>
#include <string_view>

namespace context {
struct Hash128 {
  uint64_t first;   // the first output word (bytes 0..7 of the digest, little endian)
  uint64_t second;  // the second output word (bytes 8..15)
  bool operator==(const Hash128&) const = default;
};

Hash128 siphash128(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view data);

inline Hash128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view data) {
  return siphash128(1, 3, k0, k1, data);
}
}  // namespace context
