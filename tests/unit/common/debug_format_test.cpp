#include "common/debug_format.hpp"

#include <gtest/gtest.h>

namespace {
TEST(DebugFormat, QuotesAndEscapesLikeTheMessagesShowIt) {
  // The explicit length 8 keeps the trailing NUL, which a plain literal would drop.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"a/b c.txt", R"("a/b c.txt")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"..\\x", R"("..\\x")"},
      {std::string("t\tn\nr\rz\0", 8), R"("t\tn\nr\rz\0")"},
      {"\x01\x7f", R"("\u{1}\u{7f}")"},
      {"caf\xc3\xa9 \xf0\x9f\x90\x9f", "\"caf\xc3\xa9 \xf0\x9f\x90\x9f\""},
      {"\xc2\xa0", R"("\u{a0}")"},        // no-break space
      {"\xe2\x80\x8b", R"("\u{200b}")"},  // zero-width space
      {"e\xcc\x81", R"("e\u{301}")"},     // combining accent
      {"'", R"("'")"},
      {"\xff", "\"\xef\xbf\xbd\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(common::debug_text(in), out) << in;
}

TEST(DebugFormat, OptionalShowsSomeOrNone) {
  // Some wraps the same quoted form that debug_text produces.
  EXPECT_EQ(common::debug_optional(std::string("3")), R"(Some("3"))");
  EXPECT_EQ(common::debug_optional(std::nullopt), "None");
}
}  // namespace
