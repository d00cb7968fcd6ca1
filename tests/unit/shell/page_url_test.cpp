/*
 * Checks how a window definition's URL text becomes the URL its page loads.
 */
#include <gtest/gtest.h>

#include "shell/bridge/page_url.hpp"

namespace {
// Relative paths, with or without a leading slash, go under the app's own origin, and text with a
// real scheme stays as it is. A colon after a path character, or a would-be scheme starting with a
// digit, doesn't count, so those are treated as paths.
TEST(PageUrl, AppPagesGoToTheOwnOriginAbsoluteUrlsStay) {
  struct Case {
    const char* definition;
    const char* url;
  } cases[] = {
      {"launcher", "app://localhost/launcher"},
      {"/launcher", "app://localhost/launcher"},
      {"play/index.html", "app://localhost/play/index.html"},
      {"", "app://localhost/"},
      {"index.html?x=a:b", "app://localhost/index.html?x=a:b"},
      {"about:blank", "about:blank"},
      {"https://play.example/x", "https://play.example/x"},
      {"app://localhost/tray", "app://localhost/tray"},
      {"1abc:x", "app://localhost/1abc:x"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::page_url(c.definition), c.url) << c.definition;
}
}  // namespace
