/*
 * Checks valid_version: one or more dot-separated groups of ASCII digits, leading zeros allowed,
 * at most 32 bytes in all; empty groups, letters, white space and path separators are refused.
 */
#include "update/version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {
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
}  // namespace
