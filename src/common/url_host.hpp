// The pieces of the URL parser that its two files share: character classes, percent-encoding
// and host parsing. Internal to src/common/url*.cpp.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common::url_detail {
inline constexpr int kEof = -1;

inline bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
inline bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
inline char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Percent-encode sets, from the narrowest to the widest; each includes the ones before it.
enum class EncodeSet { kC0, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

void append_encoded(std::string& out, unsigned char c, EncodeSet set);
std::string encoded(std::string_view in, EncodeSet set);

std::vector<std::string_view> split(std::string_view in, char sep);

// The serialised host (IPv6 in brackets, IPv4 dotted, else the domain), or none when the text
// is no valid host. `opaque`: the host of a non-special URL, kept as written but C0-encoded.
std::optional<std::string> parse_host(std::string_view in, bool opaque);
}  // namespace common::url_detail
