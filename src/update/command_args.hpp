// The text arguments of the update commands, with the error texts their replies carry.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace update {
// The text under `key`; else "invalid args `key` for command `command`: expected a string".
common::Result<std::string> text_arg(const nlohmann::json& args, const char* key,
                                     std::string_view command);
// None when `key` is missing or null; else its text, or the error "... a string or null".
common::Result<std::optional<std::string>> optional_text_arg(const nlohmann::json& args,
                                                             const char* key,
                                                             std::string_view command);
}  // namespace update
