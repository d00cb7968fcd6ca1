/*
 * Reads the text arguments of an update command from a JSON value. A missing or wrongly typed key
 * becomes a failure whose text names the key, the command and the expected type. The optional
 * reader returns none for a missing key or a JSON null.
 */
#include "update/command_args.hpp"

namespace update {
namespace {
// Builds, for example, "invalid args `url` for command `stage`: expected a string". Only the
// expected phrase differs between the two readers.
std::string invalid(const char* key, std::string_view command, const char* expected) {
  return std::string("invalid args `") + key + "` for command `" + std::string(command) +
         "`: expected " + expected;
}
}  // namespace

// A value that is not an object has no keys: find gives end() for it.
common::Result<std::string> text_arg(const nlohmann::json& args, const char* key,
                                     std::string_view command) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return common::fail(invalid(key, command, "a string"));
  return it->get<std::string>();
}

common::Result<std::optional<std::string>> optional_text_arg(const nlohmann::json& args,
                                                             const char* key,
                                                             std::string_view command) {
  auto it = args.find(key);
  // Null is tested before the type, so it gives none rather than the error.
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return common::fail(invalid(key, command, "a string or null"));
  return std::optional<std::string>(it->get<std::string>());
}
}  // namespace update
