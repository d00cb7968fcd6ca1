/*
 * Parses version strings of the form major.minor.patch with optional "-pre-release" and "+build"
 * parts into SemVer. The build part is cut off first at the first '+', then the pre-release at the
 * first '-' of what remains, and the rest must be exactly three numbers; the first failure returns
 * its reason.
 */
#include <charconv>
#include <ranges>

#include "context/context.hpp"

namespace context {
namespace {
bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Rejects empty or non-digit text, a leading zero such as "01", and values beyond uint64_t, which
// from_chars reports as out of range.
common::Result<uint64_t> numeric(std::string_view s) {
  if (!is_digits(s)) return common::fail("expected a number");
  if (s.size() > 1 && s.front() == '0') return common::fail("leading zero in a number");
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return common::fail("number too large");
  return value;
}

// Dot-separated identifiers of ASCII letters, digits and hyphens, none empty.
common::Status identifiers(std::string_view s, bool numeric_without_leading_zero) {
  if (s.empty()) return common::fail("empty identifier");
  for (auto part : std::views::split(s, '.')) {
    std::string_view id(part.begin(), part.end());
    if (id.empty()) return common::fail("empty identifier");
    for (char c : id) {
      const bool ok =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return common::fail("invalid character in identifier");
    }
    // Leading zeros are refused only in pre-release identifiers, and only all-digit ones: "01"
    // fails, "0a1" passes.
    if (numeric_without_leading_zero && is_digits(id) && id.size() > 1 && id.front() == '0')
      return common::fail("leading zero in a number");
  }
  return {};
}
}  // namespace

common::Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // Cutting at '+' first keeps a hyphen in the build part out of the pre-release, e.g. "1.0.0+a-b"
  // has build "a-b" and no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    PELMORA_TRY(identifiers(v.build, false));
    text = text.substr(0, plus);
  }
  // Splits at the first '-', so "1.0.0-rc-1" yields pre-release "rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    PELMORA_TRY(identifiers(v.pre_release, true));
    text = text.substr(0, dash);
  }
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  size_t i = 0;
  for (auto part : std::views::split(text, '.')) {
    if (i == 3) return common::fail("unexpected extra number");
    auto n = PELMORA_TRY(numeric(std::string_view(part.begin(), part.end())));
    *fields[i++] = n;
  }
  // "1.2" ends with i at 2 and fails here.
  if (i != 3) return common::fail("expected major.minor.patch");
  return v;
}
}  // namespace context
