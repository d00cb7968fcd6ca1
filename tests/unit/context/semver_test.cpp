/*
 * Checks the parsed package metadata, then runs parse_semver over a table of version strings it
 * must accept or reject.
 */
#include <gtest/gtest.h>

#include "context/context.hpp"

namespace {
TEST(SemVer, ParsesThePackageVersion) {
  auto info = context::package_info();
  EXPECT_EQ(info.name, "Pelmora");
  EXPECT_EQ(info.source_package, "app");
  EXPECT_EQ(info.version, (context::SemVer{0, 8, 27, "", ""}));
}

TEST(SemVer, FollowsTheVersioningRules) {
  struct Row {
    const char* text;
    std::optional<context::SemVer> parsed;
  };
  for (const Row& row : {
           Row{"1.2.3-rc.1+build.5", context::SemVer{1, 2, 3, "rc.1", "build.5"}},
           Row{"0.0.0", context::SemVer{0, 0, 0, "", ""}},
           Row{"1.2", std::nullopt},
           Row{"1.2.3.4", std::nullopt},
           Row{"01.2.3", std::nullopt},
           Row{"1.2.3-01", std::nullopt},
           Row{"1.2.3-", std::nullopt},
           Row{"1.2.3+b..1", std::nullopt},
           Row{"1.2.x", std::nullopt},
           Row{"1.2.3+001", context::SemVer{1, 2, 3, "", "001"}},
           Row{"99999999999999999999.0.0", std::nullopt},
       }) {
    auto parsed = context::parse_semver(row.text);
    // Comparing presence first reports a wrong accept or reject even when no value pair can be
    // compared.
    EXPECT_EQ(parsed.has_value(), row.parsed.has_value()) << row.text;
    if (parsed && row.parsed) {
      EXPECT_EQ(*parsed, *row.parsed) << row.text;
    }
  }
}
}  // namespace
