// JSON reading for files where a duplicate member or a byte-order mark makes the file unreadable.
#pragma once
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace common {
// Nothing when the text is not UTF-8, starts with a byte-order mark, is not one JSON value
// with only white space after it, or names one of `unique_members` twice in its top object.
// A number too large for a double reads as the largest double of its sign.
std::optional<nlohmann::json> parse_json_strict(
    std::string_view text, std::initializer_list<std::string_view> unique_members = {});

// The JSON library refuses numbers beyond a double's range although they are valid JSON,
// which would make a whole file unreadable for a member that is skipped anyway. Gives the
// text with each such number written as the largest double of its sign; nothing else changes,
// so invalid text stays invalid.
std::string clamp_huge_numbers(std::string_view text);
}  // namespace common
