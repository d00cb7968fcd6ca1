/*
 * Reads JSON strictly through nlohmann::json. parse_json_strict refuses a byte-order mark, NUL
 * bytes and invalid UTF-8 up front, rewrites numbers beyond the double range with
 * clamp_huge_numbers, then parses with a callback that watches top-level keys for the listed
 * unique members. json_within is a separate pre-check that only scans brackets and commas outside
 * strings, building nothing. The number helpers decide when a token is a JSON number whose
 * magnitude overflows a double, as opposed to one that merely underflows.
 */
#include "common/strict_json.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/utf8.hpp"

namespace common {
namespace {
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The JSON number grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool is_json_number(std::string_view t) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  // A leading zero stands alone: "012" stops after the 0, finds no fraction or exponent, and fails
  // the final length check.
  if (i < t.size() && t[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// The power of ten of the number's first non-zero digit (the exponent in d.ddd x 10^e);
// nothing for zero. Saturates far beyond any double's range.
std::optional<int64_t> decimal_exponent(std::string_view t) {
  if (t.starts_with('-')) t.remove_prefix(1);
  // e is the index of the exponent marker, or the token's length when it has none.
  const size_t e = std::min(t.find_first_of("eE"), t.size());
  const std::string_view mantissa = t.substr(0, e);
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return std::nullopt;
  // For "123.4" point is 3 and first 0, giving 2; for "0.005" point is 1 and first 4, giving -3.
  int64_t power = first < point ? static_cast<int64_t>(point - first) - 1
                                : -static_cast<int64_t>(first - point);
  int64_t exponent = 0;
  if (e < t.size()) {
    size_t k = e + 1;
    const bool negative = t[k] == '-';
    if (t[k] == '+' || t[k] == '-') ++k;
    // Capped at 2^30 after each digit, so a long run of digits cannot overflow int64_t; "1e400"
    // gives 400 here and, with power 0, 400 in all.
    for (; k < t.size(); ++k) exponent = std::min<int64_t>(exponent * 10 + (t[k] - '0'), 1 << 30);
    if (negative) exponent = -exponent;
  }
  return power + exponent;
}

bool overflows_double(std::string_view t) {
  double value = 0;
  // "1e400" has exponent 400 and is clamped; "1e-400" gives -400 and passes through unchanged.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // Too small a number is out of range as well, but reads as zero.
  return ec == std::errc::result_out_of_range && decimal_exponent(t).value_or(0) > 0;
}
}  // namespace

std::string clamp_huge_numbers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      // A backslash at the very end or an unterminated string can carry j past the text; min keeps
      // the append inside it.
      j = std::min(j + 1, text.size());
      out.append(text, i, j - i);
      i = j;
    } else if (text[i] == '-' || is_digit(text[i])) {
      size_t j = i;
      // Takes the longest run of digits and +-.eE, so "1e400" is one token; a run that is not a
      // JSON number, such as "1-2", is copied unchanged.
      while (j < text.size() && (is_digit(text[j]) || std::string_view("+-.eE").contains(text[j])))
        ++j;
      const std::string_view token = text.substr(i, j - i);
      // "-1e400" becomes the negative constant; any other token is copied byte for byte.
      if (is_json_number(token) && overflows_double(token))
        out += token.starts_with('-') ? "-1.7976931348623157e308" : "1.7976931348623157e308";
      else
        out += token;
      i = j;
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool json_within(std::string_view text, size_t max_depth, size_t max_members) {
  // Per open level: its member count, or none for an array.
  std::vector<std::optional<size_t>> open;
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"':
        // Steps over a string, skipping the byte after each backslash, so brackets and commas
        // inside strings are not counted.
        for (++i; i < text.size() && text[i] != '"'; ++i)
          if (text[i] == '\\') ++i;
        break;
      case '{':
      case '[':
        // Depth is checked before pushing: with max_depth 2, "[[[" fails at the third bracket.
        if (open.size() == max_depth) return false;
        // An object starts at one member and each comma directly in it adds one, so {"a":1,"b":2}
        // counts 2; arrays hold nothing and their commas are not counted.
        open.push_back(text[i] == '{' ? std::optional<size_t>(1) : std::nullopt);
        break;
      case '}':
      case ']':
        // A stray closer on an empty stack is passed over; only depth and member counts are judged
        // here.
        if (!open.empty()) open.pop_back();
        break;
      case ',':
        // Only the innermost open level gets the comma, so commas in nested values count for their
        // own object.
        if (!open.empty() && open.back() && ++*open.back() > max_members) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

std::optional<nlohmann::json> parse_json_strict(
    std::string_view text, std::initializer_list<std::string_view> unique_members) {
  // The JSON library would skip a byte-order mark silently, and it ends the text at a NUL
  // byte, which JSON allows nowhere.
  if (text.starts_with("\xEF\xBB\xBF") || text.contains('\0') || !utf8::valid(text))
    return std::nullopt;
  // Unique members met so far at the top level; a failed insert means the name came twice.
  std::set<std::string, std::less<>> seen;
  bool duplicate = false;
  const auto callback = [&](int depth, nlohmann::json::parse_event_t event,
                            nlohmann::json& parsed) {
    // Only keys at depth 1 are checked, so the same name inside nested objects is allowed.
    if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      for (std::string_view unique : unique_members)
        if (key == unique && !seen.insert(key).second) duplicate = true;
    }
    // Returning true keeps every value: the callback watches keys but never drops anything.
    return true;
  };
  const std::string clamped = clamp_huge_numbers(text);
  // With exceptions off, a syntax error or trailing text yields a discarded value instead of
  // throwing.
  nlohmann::json value = nlohmann::json::parse(clamped, callback, false);
  // A duplicate fails the whole read even though the text itself parsed.
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}
}  // namespace common
