// The activity record the page asks Discord to show, its acceptance rules and its argument forms.
#pragma once
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace discord {
struct Activity {
  std::string application_id;  // "applicationId"
  std::string details;
  std::string state;
  bool operator==(const Activity&) const = default;
};

// The acceptance rules of a page activity: false means "INVALID_ACTIVITY".
bool valid_activity(const Activity& activity);

// "Level N · M fish" numbers: an optional "+", then ASCII digits, at most 65535.
std::optional<uint16_t> parse_u16(std::string_view text);

// Reads the "generation" argument (a JSON integer 0..2^64-1); the error is the argument error.
common::Result<uint64_t> parse_generation(const nlohmann::json& value);

// Reads the "payload" argument: null (also for an absent key) gives none; an object with exactly
// "applicationId", "details" and "state" strings, or an array of those three strings in that
// order, gives the activity; anything else is an argument error naming "struct Activity".
common::Result<std::optional<Activity>> parse_activity(const nlohmann::json& value);
}  // namespace discord
