/*
 * Decodes UTF-8 by hand and builds validity checks, lossy repair and white-space trimming on that
 * one decoder. `next` reads one code point at a position and, on ill-formed input, advances past
 * the maximal ill-formed subpart, so `valid`, `lossy` and `trim_white_space` all loop over it.
 * `append` encodes a code point and supplies U+FFFD for `lossy`.
 */
#include "common/utf8.hpp"

namespace common::utf8 {
namespace {
bool continuation(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  return b >= lo && b <= hi;
}
}  // namespace

// Precondition: pos < text.size(), since the lead byte is read unchecked; every caller here tests
// this first.
std::optional<char32_t> next(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 leads would be overlong, F5 and above exceed U+10FFFF, and stray continuation bytes
  // land in the else branch too.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    // The narrowed second-byte ranges refuse overlong forms (E0, F0), surrogates (ED) and values
    // above U+10FFFF (F4).
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return std::nullopt;
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 0; k < need; ++k, ++i) {
    // Only the second byte has a narrowed range.
    const bool ok =
        i < text.size() && (k == 0 ? continuation(byte(i), lo, hi) : continuation(byte(i)));
    if (!ok) {
      // pos stops at the offending byte, not past it, so that byte starts the next sequence: E2 41
      // gives nothing, then 'A'.
      pos = i;
      return std::nullopt;
    }
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  pos = i;
  return cp;
}

bool valid(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size())
    if (!next(text, pos)) return false;
  return true;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    // A valid sequence is copied as its original bytes rather than re-encoded.
    if (next(bytes, pos))
      out.append(bytes.substr(start, pos - start));
    else
      append(out, 0xFFFD);
  }
  return out;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // Leading: decode forwards.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t pos = start;
    auto cp = next(text, pos);
    if (!cp || !is_white_space(*cp)) break;
    start = pos;
  }
  // Trailing: step back over continuation bytes to each code point's start.
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t pos = begin;
    auto cp = next(text, pos);
    // pos != end catches a run of continuation bytes that does not decode exactly up to the end;
    // it is then not white space and trimming stops.
    if (!cp || pos != end || !is_white_space(*cp)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}
}  // namespace common::utf8
