/*
 * Checks that the permission authority allows a listed command, refuses an unlisted one with the
 * ACL message, and exposes the opener's four allow entries while window has none.
 */
#include "context/authority.hpp"

#include <gtest/gtest.h>

namespace {
TEST(PermissionAuthority, ChecksAgainstTheTableAndExposesTheOpenerScope) {
  auto authority = context::make_permission_authority();
  EXPECT_TRUE(authority->check("plugin:window|minimize", "main", true));
  EXPECT_EQ(authority->check("plugin:window|set_title", "main", true).error(),
            "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(authority->plugin_scope("opener").allow.size(), 4u);
  EXPECT_TRUE(authority->plugin_scope("window").allow.empty());
}
}  // namespace
