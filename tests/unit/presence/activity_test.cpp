/*
 * Checks the rules for a presence activity and the readers of its JSON arguments. valid_activity
 * checks the application id, the exact details text and a state of the form "Level N · M fish",
 * and parse_u16 reads the numbers in that state. parse_activity accepts an object with three named
 * string fields, a three-string array, or null for no activity. Its errors carry the reader's own
 * wording. parse_generation takes unsigned 64-bit integers and nothing else.
 */
#include "presence/activity.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {
// The application id must be 17 to 20 digits with no leading zero, and nothing else.
const std::string kId = "12345678901234567";  // 17 digits
// Must match exactly: a change of case or a trailing space is refused.
const std::string kDetails = "Looking after an aquarium";

// The level runs from 1 to 100 and the fish count from 0 to 128, each with an optional single '+'
// and leading zeros. The separator is exactly one space, the middle dot and one space. Any other
// form or count, or a missing number, is refused.
TEST(ActivityRules, AcceptOnlyTheDocumentedForms) {
  struct Case {
    std::string id, details, state;
    bool valid;
  } cases[] = {
      {kId, kDetails, "Level 1 · 0 fish", true},
      {kId, kDetails, "Level 100 · 128 fish", true},
      {kId, kDetails, "Level +5 · 3 fish", true},
      {kId, kDetails, "Level 005 · 003 fish", true},
      {"12345678901234567890", kDetails, "Level 2 · 5 fish", true},
      {"1234567890123456", kDetails, "Level 2 · 5 fish", false},
      {"123456789012345678901", kDetails, "Level 2 · 5 fish", false},
      {"02345678901234567", kDetails, "Level 2 · 5 fish", false},
      {"1234567890123456a", kDetails, "Level 2 · 5 fish", false},
      {"1234567890123456 ", kDetails, "Level 2 · 5 fish", false},
      {kId, "looking after an aquarium", "Level 2 · 5 fish", false},
      {kId, kDetails + " ", "Level 2 · 5 fish", false},
      {kId, kDetails, "Level 0 · 1 fish", false},
      {kId, kDetails, "Level 101 · 1 fish", false},
      {kId, kDetails, "Level 5 · 129 fish", false},
      {kId, kDetails, "Level 5·3 fish", false},
      {kId, kDetails, "Level 5 · 3 fishes", false},
      {kId, kDetails, "Level -5 · 3 fish", false},
      {kId, kDetails, "Level ++5 · 3 fish", false},
      {kId, kDetails, "Level  5 · 3 fish", false},
      {kId, kDetails, "Level 5 · 3 · 4 fish", false},
      {kId, kDetails, "Level  · 3 fish", false},
      {kId, kDetails, "Level 5 . 3 fish", false},
      {kId, kDetails, "Level 65536 · 3 fish", false},
      {kId, kDetails, "Level fish", false},
      // Leading zeros: 48 bytes pass, 49 bytes fail though the numbers are in range.
      {kId, kDetails, "Level " + std::string(18, '0') + "5 · " + std::string(13, '0') + "3 fish",
       true},
      {kId, kDetails, "Level " + std::string(18, '0') + "5 · " + std::string(14, '0') + "3 fish",
       false},
  };
  // The byte count is shown because the length limit is in bytes and the middle dot takes more
  // than one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " | " + c.details + " | " + c.state + " (" +
                 std::to_string(c.state.size()) + " bytes)");
    EXPECT_EQ(discord::valid_activity({c.id, c.details, c.state}), c.valid);
  }
}

// Decimal digits with one optional '+' and any leading zeros, up to 65535. An empty text, a sign
// alone, a minus, spaces or trailing letters give no value.
TEST(ActivityRules, SixteenBitNumbers) {
  struct Case {
    std::string text;
    std::optional<uint16_t> value;
  } cases[] = {{"0", 0},
               {"+7", 7},
               {"00065535", 65535},
               {"65536", std::nullopt},
               {"", std::nullopt},
               {"+", std::nullopt},
               {"-1", std::nullopt},
               {" 1", std::nullopt},
               {"1a", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(discord::parse_u16(c.text), c.value) << c.text;
}

TEST(ActivityArgument, ReadsTheObjectAndArrayForms) {
  const discord::Activity expected{"123456789012345678", kDetails, "Level 2 · 5 fish"};
  auto object = discord::parse_activity(nlohmann::json{{"applicationId", expected.application_id},
                                                       {"details", kDetails},
                                                       {"state", expected.state}});
  auto array = discord::parse_activity(
      nlohmann::json::array({expected.application_id, kDetails, expected.state}));
  ASSERT_TRUE(object && array);
  EXPECT_EQ(*object, expected);
  EXPECT_EQ(*array, expected);
  // Null is a successful read holding no activity, which is distinct from a failed read.
  auto null = discord::parse_activity(nullptr);
  ASSERT_TRUE(null.has_value());
  EXPECT_FALSE(null->has_value());
}

TEST(ActivityArgument, RefusesOtherShapesWithTheReadersWords) {
  struct Case {
    const char* json;
    const char* error_part;
  } cases[] = {
      {R"({"applicationId":"1","details":"d","state":"s","buttons":[]})",
       "unknown field `buttons`"},
      {R"({"applicationId":"1","details":"d"})", "missing field `state`"},
      {R"({"applicationId":1,"details":"d","state":"s"})", "expected a string"},
      {R"(["1","d"])", "struct Activity with 3 elements"},
      {R"(["1","d","s","x"])", "fewer elements in array"},
      {R"(["1",2,"s"])", "expected a string"},
      {R"("text")", "expected struct Activity"},
      {R"(5)", "expected struct Activity"},
      {R"(true)", "expected struct Activity"},
  };
  for (const auto& c : cases) {
    auto r = discord::parse_activity(nlohmann::json::parse(c.json));
    ASSERT_FALSE(r.has_value()) << c.json;
    // Only part of the message is compared, so the surrounding wording may vary.
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.json << " -> " << r.error();
  }
}

TEST(GenerationArgument, TakesUnsignedSixtyFourBitIntegersOnly) {
  EXPECT_EQ(discord::parse_generation(nlohmann::json::parse("0")), 0u);
  EXPECT_EQ(discord::parse_generation(nlohmann::json::parse("18446744073709551615")),
            18446744073709551615u);
  // Refuses a negative, a fraction, the exponent form, one past the largest value, a quoted
  // number, null and an array.
  for (const char* bad : {"-1", "1.5", "1e3", "18446744073709551616", "\"1\"", "null", "[]"})
    EXPECT_FALSE(discord::parse_generation(nlohmann::json::parse(bad)).has_value()) << bad;
}
}  // namespace
