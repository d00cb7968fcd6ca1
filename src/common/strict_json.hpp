// JSON reading for files where a duplicate member or a byte-order mark makes the file unreadable.
#pragma once
#include <initializer_list>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace common {
// Nothing when the text is not UTF-8, starts with a byte-order mark, is not one JSON value
// with only white space after it, or names one of `unique_members` twice in its top object.
std::optional<nlohmann::json> parse_json_strict(
    std::string_view text, std::initializer_list<std::string_view> unique_members = {});
}  // namespace common
