/*
 * Standard base64. encode packs each three bytes into a 24-bit value and emits four 6-bit alphabet
 * indices, padding a one- or two-byte tail with "=". decode reverses this per four-character group
 * and rejects anything that encode would not have written.
 */
#include "common/base64.hpp"

#include <cstdint>

namespace common::base64 {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reverse lookup of kAlphabet; -1 marks every other character, "=" included.
int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string encode(std::string_view bytes) {
  std::string out;
  // Four output characters per started group of three: 5 bytes give 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 |
                       static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // With one byte 'M' (0x4D), v is 0x4D0000, giving indices 19 and 16, so the output is "TQ==".
  if (rest == 1) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1])
                                                                  << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  // A length that is not a multiple of four fails, including missing padding; empty text decodes
  // to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t pad = 0;
    // Padding is recognised only in the final group; an "=" elsewhere reaches value_of and fails.
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    uint32_t v = 0;
    for (std::size_t k = 0; k < 4 - pad; ++k) {
      const int d = value_of(text[i + k]);
      if (d < 0) return std::nullopt;
      v |= static_cast<uint32_t>(d) << (18 - 6 * k);
    }
    out += static_cast<char>(v >> 16);
    if (pad == 2) {
      // The bits that belong to no byte must be zero: "TR==" would give the same byte as "TQ=="
      // but leaves 0x1000 set, so it is rejected.
      if (v & 0xFFFF) return std::nullopt;
    } else {
      out += static_cast<char>((v >> 8) & 0xFF);
      if (pad == 1) {
        if (v & 0xFF) return std::nullopt;
      } else {
        out += static_cast<char>(v & 0xFF);
      }
    }
  }
  return out;
}
}  // namespace common::base64
