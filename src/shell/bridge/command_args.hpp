// Reading a page call's arguments by key, with the window shell's own error texts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace shell {
// Gives "unknown command <command>".
std::string unknown_command_error(std::string_view command);
// Gives "invalid argument <argument> of command <command>: <reason>". `required_arg` and
// `optional_arg` use it for missing values and type mismatches.
std::string argument_error(std::string_view command, std::string_view argument,
                           std::string_view reason);
// Gives "state <argument> of command <command> is not available".
std::string missing_state_error(std::string_view command, std::string_view argument);

// Argument types: text, boolean, number (64-bit float), unsigned 64-bit integer, any JSON.
template <typename T>
common::Result<T> required_arg(const nlohmann::json& args, std::string_view key,
                               std::string_view command);
// Absent when the key is missing or its value is null.
template <typename T>
common::Result<std::optional<T>> optional_arg(const nlohmann::json& args, std::string_view key,
                                              std::string_view command);

// Declared extern, so every file that includes this header uses the instantiations compiled once
// in command_args.cpp. The template bodies are not in this header, so using any other type
// compiles but leaves an undefined symbol at link time.
extern template common::Result<std::string> required_arg(const nlohmann::json&, std::string_view,
                                                         std::string_view);
extern template common::Result<bool> required_arg(const nlohmann::json&, std::string_view,
                                                  std::string_view);
extern template common::Result<double> required_arg(const nlohmann::json&, std::string_view,
                                                    std::string_view);
extern template common::Result<uint64_t> required_arg(const nlohmann::json&, std::string_view,
                                                      std::string_view);
extern template common::Result<nlohmann::json> required_arg(const nlohmann::json&, std::string_view,
                                                            std::string_view);
// The optional forms, for the same five types as the required ones above.
extern template common::Result<std::optional<std::string>> optional_arg(const nlohmann::json&,
                                                                        std::string_view,
                                                                        std::string_view);
extern template common::Result<std::optional<bool>> optional_arg(const nlohmann::json&,
                                                                 std::string_view,
                                                                 std::string_view);
extern template common::Result<std::optional<double>> optional_arg(const nlohmann::json&,
                                                                   std::string_view,
                                                                   std::string_view);
extern template common::Result<std::optional<uint64_t>> optional_arg(const nlohmann::json&,
                                                                     std::string_view,
                                                                     std::string_view);
extern template common::Result<std::optional<nlohmann::json>> optional_arg(const nlohmann::json&,
                                                                           std::string_view,
                                                                           std::string_view);
}  // namespace shell
