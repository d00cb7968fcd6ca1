/*
 * Checks that update::bundle_zip::safe_name accepts only relative slash-separated names whose
 * parts are neither empty nor "." or "..", and rejects backslashes, "c:x" and any NUL byte,
 * embedded or trailing.
 */
#include "update/safe_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {
TEST(SafeName, KeepsEveryNameInsideItsDirectory) {
  const std::pair<std::string, bool> cases[] = {
      {"index.html", true},
      {"art/big fish.png", true},
      {".well-known/x", true},
      {"a/.../b", true},
      {"\xc3\xa9t\xc3\xa9/f", true},
      {"", false},
      {"/", false},
      {"/abs", false},
      {"dir/", false},
      {"a//b", false},
      {".", false},
      {"..", false},
      {"a/../b", false},
      {"a/./b", false},
      {"a\\b", false},
      {"c:x", false},
      {std::string("a\0b", 3), false},
      {std::string("ok\0", 3), false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(update::bundle_zip::safe_name(name), ok) << name;
}
}  // namespace
