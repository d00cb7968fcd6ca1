/*
 * Tests required_arg and optional_arg, which read key "a" of a JSON argument object for command
 * "cmd" and return either the typed value or an error text. The two helpers map a result to "" on
 * success or to its error text, so one table can list the expected outcome for each type. Every
 * error starts with kPrefix, built from the argument and command names.
 */
#include <gtest/gtest.h>

#include "shell/bridge/command_args.hpp"

namespace {
using nlohmann::json;
using shell::optional_arg;
using shell::required_arg;

const std::string kPrefix = "invalid argument a of command cmd: ";

template <typename T>
std::string required_error(const json& args) {
  auto r = required_arg<T>(args, "a", "cmd");
  return r ? "" : r.error();
}
template <typename T>
std::string optional_error(const json& args) {
  auto r = optional_arg<T>(args, "a", "cmd");
  return r ? "" : r.error();
}

// Columns are string, bool, double, uint64 and any JSON. Null counts as present for json but is
// the wrong type elsewhere. 2.5 and -1 are numbers but not unsigned 64-bit values, while the
// uint64 maximum passes. An array in place of an object reads as missing.
TEST(CommandArgs, RequiredArgumentsByType) {
  struct Case {
    json args;
    std::string text, boolean, number, unsigned64, any;
  };
  const std::string missing = kPrefix + "missing required value";
  const Case cases[] = {
      {json::object(), missing, missing, missing, missing, missing},
      {{{"a", nullptr}},
       kPrefix + "expected a string",
       kPrefix + "expected a boolean",
       kPrefix + "expected a number",
       kPrefix + "expected an unsigned 64-bit integer",
       ""},
      {{{"a", "x"}},
       "",
       kPrefix + "expected a boolean",
       kPrefix + "expected a number",
       kPrefix + "expected an unsigned 64-bit integer",
       ""},
      {{{"a", true}},
       kPrefix + "expected a string",
       "",
       kPrefix + "expected a number",
       kPrefix + "expected an unsigned 64-bit integer",
       ""},
      {{{"a", 2.5}},
       kPrefix + "expected a string",
       kPrefix + "expected a boolean",
       "",
       kPrefix + "expected an unsigned 64-bit integer",
       ""},
      {{{"a", 18446744073709551615ull}},
       kPrefix + "expected a string",
       kPrefix + "expected a boolean",
       "",
       "",
       ""},
      {{{"a", -1}},
       kPrefix + "expected a string",
       kPrefix + "expected a boolean",
       "",
       kPrefix + "expected an unsigned 64-bit integer",
       ""},
      {json::array(), missing, missing, missing, missing, missing},  // not an object
  };
  for (const auto& c : cases) {
    EXPECT_EQ(required_error<std::string>(c.args), c.text) << c.args;
    EXPECT_EQ(required_error<bool>(c.args), c.boolean) << c.args;
    EXPECT_EQ(required_error<double>(c.args), c.number) << c.args;
    EXPECT_EQ(required_error<uint64_t>(c.args), c.unsigned64) << c.args;
    EXPECT_EQ(required_error<json>(c.args), c.any) << c.args;
  }
}

TEST(CommandArgs, OptionalArgumentsAreAbsentWhenMissingOrNull) {
  // Both a missing key and a null value give success holding an empty optional.
  for (const json& args : {json::object(), json{{"a", nullptr}}}) {
    auto text = optional_arg<std::string>(args, "a", "cmd");
    ASSERT_TRUE(text);
    EXPECT_FALSE(*text);
  }
  // A present value of the wrong type is still an error, even for an optional argument.
  EXPECT_EQ(optional_error<bool>({{"a", "yes"}}), kPrefix + "expected a boolean");
  EXPECT_EQ(*optional_arg<bool>({{"a", true}}, "a", "cmd"), std::optional<bool>(true));
  EXPECT_EQ(*optional_arg<json>({{"a", 1}}, "a", "cmd"), std::optional<json>(1));
}
}  // namespace
