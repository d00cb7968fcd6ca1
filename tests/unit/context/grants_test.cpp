#include <gtest/gtest.h>

#include <set>

#include "context/authority.hpp"
#include "context/grants.hpp"
#include "context/manifests.hpp"

namespace {
using context::Caller;

TEST(GrantTable, EqualsTheDefaultSetsPlusTheSixNamedWindowCommands) {
  auto expected = context::expand_default_sets(context::build_permission_manifests(),
                                               {"core", "notification", "opener"});
  for (const char* command : {"close", "minimize", "toggle_maximize", "start_dragging",
                              "set_fullscreen", "is_fullscreen"})
    expected.push_back(std::string("plugin:window|") + command);
  std::ranges::sort(expected);

  std::vector<std::string> granted;
  for (const auto& [key, grants] : context::build_grant_table().grants)
    for (size_t i = 0; i < grants.size(); ++i) granted.push_back(key);

  EXPECT_EQ(granted, expected);
  EXPECT_EQ(granted.size(), 117u);
  EXPECT_EQ(std::set<std::string>(granted.begin(), granted.end()).size(), 116u);
}

TEST(GrantTable, EveryGrantIsMainOwnPagesNoScope) {
  auto table = context::build_grant_table();
  for (const auto& [key, grants] : table.grants) {
    for (const auto& grant : grants) {
      ASSERT_EQ(grant.windows.size(), 1u) << key;
      EXPECT_EQ(grant.windows[0].text, "main");
      EXPECT_TRUE(grant.webviews.empty());
      EXPECT_TRUE(grant.origin.own);
      EXPECT_FALSE(grant.scope);
    }
  }
  EXPECT_TRUE(table.refusals.empty());
  EXPECT_TRUE(table.scopes.empty());
  EXPECT_FALSE(table.check_own_commands);
  ASSERT_EQ(table.plugin_scopes.size(), 1u);
  const auto& opener = table.plugin_scopes.at("opener");
  EXPECT_EQ(opener.allow, (std::vector<nlohmann::json>{{{"url", "mailto:*"}},
                                                       {{"url", "tel:*"}},
                                                       {{"url", "http://*"}},
                                                       {{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(GrantTable, JudgesRequests) {
  auto table = context::build_grant_table();
  struct Case {
    const char* key;
    const char* window;
    bool own_page;
    bool permitted;
    size_t grants = 1;
  };
  const Case cases[] = {
      {"plugin:window|close", "main", true, true},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:window|close", "tray-menu", true, false},
      {"plugin:window|close", "Main", true, false},
      {"plugin:window|close", "main", false, false},  // remote page
      {"plugin:Window|close", "main", true, false},
      {"plugin:window|close ", "main", true, false},
      // Without the "plugin:" prefix a key is an own command: the command table answers it.
      {" plugin:window|close", "main", true, true, 0},
      {"plugin:window|is_fullscreen", "main", true, true, 2},
      {"plugin:deep-link|get_current", "main", true, false},
      {"plugin:autostart|is_enabled", "main", true, false},
      {"plugin:log|log", "main", true, false},
      {"plugin:opener|open_path", "main", true, false},
      {"plugin:opener|reveal_item_in_dir", "main", true, true},
      {"plugin:app|tide_version", "main", true, true},
      // Own commands: through for own pages in any window, refused for remote pages.
      {"pelmora_quit", "tray-menu", true, true, 0},
      {"pelmora_quit", "main", false, false},
      {"not_a_command", "main", true, true, 0},
  };
  for (const auto& c : cases) {
    auto judged = context::judge(table, c.key, Caller{c.window, c.window, c.own_page, {}});
    EXPECT_EQ(judged.has_value(), c.permitted) << c.key << " from " << c.window;
    if (judged) {
      EXPECT_EQ(judged->size(), c.grants) << c.key;
    } else {
      EXPECT_EQ(judged.error(), std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

TEST(PermissionAuthority, ChecksAgainstTheTableAndExposesTheOpenerScope) {
  auto authority = context::make_permission_authority();
  EXPECT_TRUE(authority->check("plugin:window|minimize", "main", true));
  EXPECT_EQ(authority->check("plugin:window|set_title", "main", true).error(),
            "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(authority->plugin_scope("opener").allow.size(), 4u);
  EXPECT_TRUE(authority->plugin_scope("window").allow.empty());
}
}  // namespace
