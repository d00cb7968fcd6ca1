/*
 * Tests the opener plugin's URL check against allow and deny patterns.
 */
#include <gtest/gtest.h>

#include "shell/plugins/opener_scope.hpp"

namespace {
// The allow list holds four scheme patterns. Matching is case-sensitive on the scheme, so an
// upper-case scheme is refused. Naming an application to open with is refused even for an allowed
// URL, and the error names both the URL and the application.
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
  // A deny pattern refuses a URL even though the https allow pattern also matches it.
  scope.deny.push_back({{"url", "https://blocked.example/*"}});
  EXPECT_FALSE(shell::check_open_url(scope, "https://blocked.example/x", std::nullopt));
}
}  // namespace
