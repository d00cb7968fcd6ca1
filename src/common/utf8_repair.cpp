/*
 * Replaces ill-formed UTF-8 with U+FFFD without decoding code points: `sequence_length` measures
 * the sequence at a position, and `repair_utf8` copies valid sequences and writes one replacement
 * for each maximal invalid prefix.
 */
#include "common/utf8_repair.hpp"

namespace common {
namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `i`, or of its maximal invalid prefix as a negative
// number.
int sequence_length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  if (lead < 0x80) return 1;
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    // A missing or wrong k-th byte makes the lead plus its k-1 good continuations the invalid
    // prefix: "E2 82" at the end gives -2.
    if (i + k >= s.size()) return -k;
    const unsigned char c = b(i + k);
    if (c < lo || c > hi) return -k;
    // Only the second byte has a narrowed range.
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}
}  // namespace

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const int n = sequence_length(bytes, i);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      // -n is at least 1, so the loop always advances.
      i += -n;
    }
  }
  return out;
}
}  // namespace common
