/*
 * Computes SHA-256 with OpenSSL's one-shot SHA256 into a 32-byte array; sha256_hex spells each
 * byte as two digits, so 0xA5 becomes "a5".
 */
#include "common/sha256.hpp"

#include <openssl/sha.h>

namespace common {
std::array<unsigned char, 32> sha256(std::string_view data) {
  std::array<unsigned char, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
  return digest;
}

std::string sha256_hex(std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : sha256(data)) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}
}  // namespace common
