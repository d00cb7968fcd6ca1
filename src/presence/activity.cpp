/*
 * Parses and checks presence activities from JSON. Its errors follow the wording of a typed
 * deserializer: "invalid type", "invalid length", "unknown field" and "missing field".
 * parse_activity accepts null (no activity), a three-element array or an object with exactly the
 * three keys, all strings. valid_activity then requires an all-digit id, the fixed details text
 * and a state of the form "Level <n><separator><m> fish" within ranges.
 */
#include "presence/activity.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace discord {
namespace {
constexpr std::string_view kDetails = "Looking after an aquarium";
constexpr std::string_view kSeparator = " \xC2\xB7 ";  // blank, U+00B7 MIDDLE DOT, blank

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// How the argument reader names an unexpected JSON value.
std::string describe(const nlohmann::json& v) {
  // Integers and floats are told apart; a string is shown quoted through dump().
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string:
      return "string " + v.dump();
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

common::Result<std::string> text(const nlohmann::json& v) {
  if (!v.is_string()) return common::fail("invalid type: " + describe(v) + ", expected a string");
  return v.get<std::string>();
}
}  // namespace

std::optional<uint16_t> parse_u16(std::string_view s) {
  // One leading '+' is allowed and leading zeros are kept: "+007" gives 7, while "" and "+" give
  // none.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || !std::ranges::all_of(s, digit)) return std::nullopt;
  uint32_t value = 0;
  for (char c : s) {
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so value is at most 65535 before the next step and cannot overflow
    // 32 bits.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

bool valid_activity(const Activity& a) {
  const std::string_view id = a.application_id;
  // 17 to 20 digits with no leading zero.
  if (id.size() < 17 || id.size() > 20 || !std::ranges::all_of(id, digit) || id[0] == '0')
    return false;
  if (a.details != kDetails) return false;
  const std::string_view state = a.state;
  // 11 is the length of "Level " (6) plus " fish" (5), so the substring below is always in range.
  if (state.size() >= 49 || state.size() < 11 || !state.starts_with("Level ") ||
      !state.ends_with(" fish"))
    return false;
  // Example: "Level 3 · 12 fish" gives middle "3 · 12", level "3" and fish "12".
  const std::string_view middle = state.substr(6, state.size() - 11);
  const size_t at = middle.find(kSeparator);
  if (at == std::string_view::npos) return false;
  const auto level = parse_u16(middle.substr(0, at));
  // Everything after the first separator is the fish count; a second separator makes it fail to
  // parse.
  const auto fish = parse_u16(middle.substr(at + kSeparator.size()));
  // Level must be 1 to 100 and fish 0 to 128.
  return level && fish && *level >= 1 && *level <= 100 && *fish <= 128;
}

common::Result<uint64_t> parse_generation(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  // A value built in C++ from a signed integer is non-negative but not "unsigned".
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return v.get<uint64_t>();
  // A negative integer is a wrong value; floats, strings and the rest are a wrong type.
  if (v.is_number_integer())
    return common::fail("invalid value: " + describe(v) + ", expected u64");
  return common::fail("invalid type: " + describe(v) + ", expected u64");
}

common::Result<std::optional<Activity>> parse_activity(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  Activity a;
  std::string* fields[] = {&a.application_id, &a.details, &a.state};
  if (v.is_array()) {
    // Fields are read in order; a short array reports how many elements came before the missing
    // one, and a non-string element fails before extra elements are checked.
    for (size_t i = 0; i < 3; ++i) {
      if (i >= v.size())
        return common::fail("invalid length " + std::to_string(i) +
                            ", expected struct Activity with 3 elements");
      *fields[i] = PELMORA_TRY(text(v[i]));
    }
    // Extra elements are noticed only after the first three are read.
    if (v.size() > 3)
      return common::fail("invalid length " + std::to_string(v.size()) +
                          ", expected fewer elements in array");
    return a;
  }
  if (!v.is_object())
    return common::fail("invalid type: " + describe(v) + ", expected struct Activity");
  static constexpr const char* kKeys[] = {"applicationId", "details", "state"};
  // Unknown keys are reported before missing ones.
  for (const auto& [key, _] : v.items())
    if (std::ranges::find(kKeys, key) == std::end(kKeys))
      return common::fail("unknown field `" + key +
                          "`, expected one of `applicationId`, `details`, `state`");
  for (size_t i = 0; i < 3; ++i) {
    if (!v.contains(kKeys[i])) return common::fail(std::string("missing field `") + kKeys[i] + "`");
    *fields[i] = PELMORA_TRY(text(v[kKeys[i]]));
  }
  return a;
}
}  // namespace discord
