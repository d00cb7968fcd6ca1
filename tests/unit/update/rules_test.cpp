/*
 * Checks which version strings update accepts and which bundle file names safe_name lets through.
 */
#include <gtest/gtest.h>

#include "update/safe_name.hpp"
#include "update/version.hpp"

namespace {
// A version is one or more dot-separated groups of ASCII digits, leading zeros allowed, at most 32
// bytes; empty groups, letters, spaces and slashes fail.
TEST(VersionRule, AcceptsDigitGroupsUpTo32Bytes) {
  const std::pair<std::string, bool> cases[] = {
      {"1", true},
      {"0.8.27", true},
      {"2024.10.01", true},
      {"01.002", true},
      {"", false},
      {"1.", false},
      {".1", false},
      {"1..2", false},
      {"1a", false},
      {"1.2-beta", false},
      {"1.2 ", false},
      {"../1", false},
      {"1/2", false},
      {std::string(32, '7'), true},
      {std::string(33, '7'), false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(update::valid_version(text), ok) << text;
}

// A name passes only if it is relative, with no empty, "." or ".." part, no backslash and no NUL
// byte; "c:x" fails, while "..." and UTF-8 parts pass.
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
