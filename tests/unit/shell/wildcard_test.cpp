/*
 * Checks wildcard_match against a table of cases. Only * is special, and it matches any run of
 * characters, including none; ? is literal. Matching is case-sensitive and must cover the whole
 * text, so a trailing space or a missing letter fails.
 */
#include <gtest/gtest.h>

#include "shell/plugins/wildcard.hpp"

namespace {
TEST(Wildcard, OnlyStarIsSpecialAndTheWholeTextMustMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main ", false},
      {"main", "mai", false},
      {"https://*", "https://a/b?c", true},
      {"https://*", "https://", true},
      {"https://*", "HTTPS://a", false},
      {"*", "", true},
      {"a*b*c", "a-b-b-c", true},
      {"a*b", "a-b-c", false},
      {"?", "x", false},
      {"", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::wildcard_match(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
}
}  // namespace
