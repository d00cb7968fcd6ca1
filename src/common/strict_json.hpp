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

// True when no array or object in `text` lies more than `max_depth` levels deep and no object
// has more than `max_members` members. The JSON library reads any depth, but its writer and
// copies recurse once per level, and an object of its order-keeping kind takes time that grows
// with the square of its members; checked first, they stay bounded. Counts brackets and commas
// outside strings only, so for text that is JSON it bounds what the library builds of it.
bool json_within(std::string_view text, size_t max_depth, size_t max_members);

// The JSON library refuses numbers beyond a double's range although they are valid JSON,
// which would make a whole file unreadable for a member that is skipped anyway. Gives the
// text with each such number written as the largest double of its sign; nothing else changes,
// so invalid text stays invalid.
std::string clamp_huge_numbers(std::string_view text);
}  // namespace common
