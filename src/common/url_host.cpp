// Host parsing: IPv6 in brackets, IPv4 in its several number forms, opaque hosts and domains.
#include <array>
#include <cstdint>

#include "common/url.hpp"
#include "common/url_host.hpp"

namespace common::url_detail {
namespace {
// Bytes that may never appear in any host, opaque or domain; parse_host checks opaque hosts
// against this set before they are encoded.
bool forbidden_host(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Adds every C0 control, '%' and DEL to the host set; it runs on the percent-decoded text, so
// "%25" decodes to '%' and the domain is refused.
bool forbidden_domain(unsigned char c) {
  return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// IPv4 number: decimal, "0x" hexadecimal or leading-zero octal. Saturates far above 2^32.
std::optional<uint64_t> ipv4_number(std::string_view in) {
  // An empty part is no number, so parse_ipv4 refuses "1..2".
  if (in.empty()) return std::nullopt;
  int radix = 10;
  // A bare "0x" leaves nothing after the prefix, so the loop does not run and the value is 0.
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : in) {
    int d;
    if (radix == 16 && is_hex(c)) {
      d = hex_value(c);
    } else if (radix != 16 && c >= '0' && c < '0' + radix) {
      d = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + d;
    // Clamping keeps the next multiplication far from uint64 overflow; a clamped value is above
    // every limit parse_ipv4 allows (at most 2^32), so it still fails there.
    if (value > (uint64_t{1} << 40)) value = uint64_t{1} << 40;
  }
  return value;
}

// Decides whether a domain must be read as IPv4: its last label, after dropping one trailing empty
// label, is numeric; "a." checks "a" and gives false, while "." leaves one empty label, which is
// no number.
bool ends_in_number(std::string_view in) {
  auto parts = split(in, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // An all-digit label counts even when ipv4_number refuses it, as "09" does, so the host then
  // fails in parse_ipv4 instead of staying a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view in) {
  auto parts = split(in, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills every byte the others leave: with 3 numbers it must be below 2^16, with
  // 1 below 2^32.
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 255);
    if (shift) out += '.';
  }
  return out;
}

std::optional<std::string> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> address{};
  size_t slot = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  auto at = [&](size_t i) -> int {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // A leading "::" leaves slot 0 zero and marks slot 1 as where the compressed zeros go.
    compress = ++slot;
  }
  while (at(p) != kEof) {
    if (slot == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++slot;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits make a piece; a fifth digit is neither '.', ':' nor the end, so it
    // fails below.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read are rewound and read again as the first octet of an IPv4 tail, which
      // needs the last two pieces, hence slot at most 6.
      p -= length;
      if (slot > 6) return std::nullopt;
      int seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> v4;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          unsigned n = at(p) - '0';
          if (!v4) {
            v4 = n;
          } else if (*v4 == 0) {
            return std::nullopt;
          } else {
            v4 = *v4 * 10 + n;
          }
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        // Each octet shifts into the current piece; the second and fourth octets move to the next
        // slot, so four octets fill exactly two pieces.
        address[slot] = static_cast<uint16_t>(address[slot] * 0x100 + *v4);
        ++seen;
        if (seen == 2 || seen == 4) ++slot;
      }
      if (seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A trailing single colon, as in "1::2:", is refused.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[slot++] = static_cast<uint16_t>(value);
  }
  // Pieces written after the compression point move to the end: "::1" ends with compress 1 and
  // slot 2, and one swap moves address[1] to address[7].
  if (compress) {
    size_t swaps = slot - *compress;
    slot = 7;
    while (slot != 0 && swaps > 0) {
      std::swap(address[slot], address[*compress + swaps - 1]);
      --slot;
      --swaps;
    }
  } else if (slot != 8) {
    return std::nullopt;
  }
  // Serialise, compressing the first longest run of two or more zero pieces.
  std::optional<size_t> best;
  // Starting at 1 means only runs of two or more zeros compress, and the strict '>' keeps the
  // first of equally long runs.
  size_t best_len = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // At index 0 both colons are written; elsewhere the previous piece already wrote one, so
      // [0,0,0,0,0,0,0,1] gives "[::1]".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string hex;
    uint16_t v = address[i];
    // Lower-case hex without leading zeros; do-while makes a zero piece print "0".
    do {
      hex.insert(hex.begin(), kHex[v & 15]);
      v >>= 4;
    } while (v);
    out += hex;
    if (i != 7) out += ':';
  }
  return out + "]";
}
}  // namespace

// Empty parts are kept ("a..b" gives three, "" gives one), so callers' back() always has an
// element.
std::vector<std::string_view> split(std::string_view in, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = in.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(in.substr(start));
      return parts;
    }
    parts.push_back(in.substr(start, at - start));
    start = at + 1;
  }
}

std::optional<std::string> parse_host(std::string_view in, bool opaque) {
  if (!in.empty() && in.front() == '[') {
    // A '[' without a closing ']' is refused; the brackets are dropped before IPv6 parsing.
    if (in.back() != ']') return std::nullopt;
    return parse_ipv6(in.substr(1, in.size() - 2));
  }
  if (opaque) {
    for (unsigned char c : in)
      if (forbidden_host(c)) return std::nullopt;
    // Opaque hosts are neither decoded nor lower-cased, only C0-percent-encoded.
    return encoded(in, EncodeSet::kC0);
  }
  // Checks below apply to the decoded bytes, so "%41" becomes 'a' before lower-casing.
  std::string domain = percent_decode(in);
  for (char& c : domain) {
    // Non-ASCII domains would need IDNA processing, which links never use: refused.
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    c = lower(c);
  }
  for (auto label : split(domain, '.'))
    if (label.starts_with("xn--")) return std::nullopt;
  if (domain.empty()) return std::nullopt;
  for (unsigned char c : domain)
    if (forbidden_domain(c)) return std::nullopt;
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}
}  // namespace common::url_detail
