/*
 * Checks and converts named members of a call's JSON arguments, and produces the shell's error
 * texts when a member is missing or has the wrong JSON type. Each argument type has a Kind trait
 * that gives a type test and a readable name. `convert` applies the test and then extracts the
 * value. `required_arg` and `optional_arg` differ only in how they treat a missing or null member.
 * The explicit instantiations at the end are the types the header's extern declarations let other
 * files use.
 */
#include "shell/bridge/command_args.hpp"

#include <string>

namespace shell {
namespace {
// The primary template has no definition, so using `convert` with a type that lacks a
// specialisation does not compile.
template <typename T>
struct Kind;
template <>
struct Kind<std::string> {
  static constexpr std::string_view name = "a string";
  static bool fits(const nlohmann::json& v) { return v.is_string(); }
};
template <>
struct Kind<bool> {
  static constexpr std::string_view name = "a boolean";
  static bool fits(const nlohmann::json& v) { return v.is_boolean(); }
};
template <>
struct Kind<double> {
  static constexpr std::string_view name = "a number";
  // Any JSON number, integer or floating, fits here; `get<double>` then converts it.
  static bool fits(const nlohmann::json& v) { return v.is_number(); }
};
template <>
struct Kind<uint64_t> {
  static constexpr std::string_view name = "an unsigned 64-bit integer";
  static bool fits(const nlohmann::json& v) {
    // A JSON integer stored as signed is accepted when it is not negative. So 5 fits whether it
    // was parsed as signed or unsigned, while -1 gives "expected an unsigned 64-bit integer". A
    // floating value such as 5.0 does not fit.
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
  }
};
template <>
struct Kind<nlohmann::json> {
  static constexpr std::string_view name = "a JSON value";
  static bool fits(const nlohmann::json&) { return true; }
};

// Returns null both when `args` is not an object (an array, null or a scalar) and when the key is
// absent, so either case reads as a missing member.
const nlohmann::json* member(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

template <typename T>
common::Result<T> convert(const nlohmann::json& value, std::string_view key,
                          std::string_view command) {
  if (!Kind<T>::fits(value))
    return common::fail(argument_error(command, key, "expected " + std::string(Kind<T>::name)));
  // A JSON value is returned as it is. Other types go through `get<T>`, which runs only after
  // `fits` has matched the JSON type.
  if constexpr (std::is_same_v<T, nlohmann::json>)
    return value;
  else
    return value.get<T>();
}
}  // namespace

std::string unknown_command_error(std::string_view command) {
  return "unknown command " + std::string(command);
}

// Example: ("plugin:window|close", "label", "missing required value") gives "invalid argument
// label of command plugin:window|close: missing required value".
std::string argument_error(std::string_view command, std::string_view argument,
                           std::string_view reason) {
  return "invalid argument " + std::string(argument) + " of command " + std::string(command) +
         ": " + std::string(reason);
}

std::string missing_state_error(std::string_view command, std::string_view argument) {
  return "state " + std::string(argument) + " of command " + std::string(command) +
         " is not available";
}

template <typename T>
common::Result<T> required_arg(const nlohmann::json& args, std::string_view key,
                               std::string_view command) {
  const nlohmann::json* value = member(args, key);
  if (!value) return common::fail(argument_error(command, key, "missing required value"));
  return convert<T>(*value, key, command);
}

template <typename T>
common::Result<std::optional<T>> optional_arg(const nlohmann::json& args, std::string_view key,
                                              std::string_view command) {
  const nlohmann::json* value = member(args, key);
  // Null counts as absent, so {"x": null} and {} both give an empty optional without error.
  if (!value || value->is_null()) return std::optional<T>();
  // A value that is present but of the wrong type is an error, not absent.
  auto converted = PELMORA_TRY(convert<T>(*value, key, command));
  return std::optional<T>(std::move(converted));
}

// One explicit instantiation for each of the five supported types, matching the extern
// declarations in the header.
template common::Result<std::string> required_arg(const nlohmann::json&, std::string_view,
                                                  std::string_view);
template common::Result<bool> required_arg(const nlohmann::json&, std::string_view,
                                           std::string_view);
template common::Result<double> required_arg(const nlohmann::json&, std::string_view,
                                             std::string_view);
template common::Result<uint64_t> required_arg(const nlohmann::json&, std::string_view,
                                               std::string_view);
template common::Result<nlohmann::json> required_arg(const nlohmann::json&, std::string_view,
                                                     std::string_view);
template common::Result<std::optional<std::string>> optional_arg(const nlohmann::json&,
                                                                 std::string_view,
                                                                 std::string_view);
template common::Result<std::optional<bool>> optional_arg(const nlohmann::json&, std::string_view,
                                                          std::string_view);
template common::Result<std::optional<double>> optional_arg(const nlohmann::json&, std::string_view,
                                                            std::string_view);
template common::Result<std::optional<uint64_t>> optional_arg(const nlohmann::json&,
                                                              std::string_view, std::string_view);
template common::Result<std::optional<nlohmann::json>> optional_arg(const nlohmann::json&,
                                                                    std::string_view,
                                                                    std::string_view);
}  // namespace shell
