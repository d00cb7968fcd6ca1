#include <gtest/gtest.h>

#include "shell/opener_scope.hpp"
#include "shell/wildcard.hpp"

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

TEST(OpenerScope, OpensOnlyTheDefaultUrlPatternsWithNoNamedApplication) {
  shell::ScopeValues scope;
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
    scope.allow.push_back({{"url", url}});
  struct Case {
    const char* url;
    std::optional<std::string_view> with;
    std::string error;  // empty: allowed
  };
  const Case cases[] = {
      {"https://pelmora.example/news", std::nullopt, ""},
      {"http://127.0.0.1:8080/", std::nullopt, ""},
      {"mailto:", std::nullopt, ""},
      {"tel:+441234", std::nullopt, ""},
      {"HTTPS://pelmora.example/news", std::nullopt,
       "Not allowed to open url HTTPS://pelmora.example/news"},
      {"file:///etc/passwd", std::nullopt, "Not allowed to open url file:///etc/passwd"},
      {"javascript:alert(1)", std::nullopt, "Not allowed to open url javascript:alert(1)"},
      {"https://pelmora.example/", "firefox",
       "Not allowed to open url https://pelmora.example/ with firefox"},
  };
  for (const auto& c : cases) {
    auto result = shell::check_open_url(scope, c.url, c.with);
    if (c.error.empty())
      EXPECT_TRUE(result) << c.url;
    else
      EXPECT_EQ(result.error(), c.error);
  }
  scope.deny.push_back({{"url", "https://blocked.example/*"}});
  EXPECT_FALSE(shell::check_open_url(scope, "https://blocked.example/x", std::nullopt));
}
}  // namespace
