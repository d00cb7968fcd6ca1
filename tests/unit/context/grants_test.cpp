/*
 * Tests the grant table built from the permission manifests. It checks the number of keys per
 * plugin, that granted keys and the handlers of the registered plugins match one for one, and that
 * every grant names only the main window and own pages without a scope. A table of requests then
 * runs through judge, covering refusals and their message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "context/grants.hpp"
#include "context/manifests.hpp"
#include "shell/plugins/deep_link.hpp"
#include "shell/plugins/plugins.hpp"

namespace {
using context::Caller;

// Rebuilt on each call from the manifests, so each test gets its own table.
context::GrantTable grant_table() {
  return context::build_grant_table(context::build_permission_manifests());
}

TEST(GrantTable, GrantsEachGroupsListedKeys) {
  std::map<std::string, size_t> keys;
  size_t grants = 0;
  for (const auto& [key, list] : grant_table().grants) {
    // The text before '|' is the plugin part of the key, e.g. "plugin:window".
    ++keys[key.substr(0, key.find('|'))];
    grants += list.size();
  }
  EXPECT_EQ(keys, (std::map<std::string, size_t>{{"plugin:app", 8},
                                                 {"plugin:event", 4},
                                                 {"plugin:image", 5},
                                                 {"plugin:menu", 22},
                                                 {"plugin:notification", 17},
                                                 {"plugin:opener", 2},
                                                 {"plugin:path", 8},
                                                 {"plugin:resources", 1},
                                                 {"plugin:tray", 12},
                                                 {"plugin:webview", 4},
                                                 {"plugin:window", 33}}));
  // The counts above sum to 116 keys; one key has two grants, so there are 117 grants.
  EXPECT_EQ(grants, 117u);  // "is_fullscreen" twice
}

// A granted key with no handler would reach the page as "unknown command".
TEST(GrantTable, EveryGrantedKeyHasAHandlerAndEveryHandlerAGrant) {
  // The same plugins whose commands the grant table is expected to cover.
  std::vector<shell::Plugin> plugins = shell::plugins::core_plugins();
  plugins.push_back(shell::plugins::opener());
  plugins.push_back(shell::plugins::notification());
  plugins.push_back(shell::deep_link::plugin());
  std::set<std::string> handled;
  for (const auto& plugin : plugins)
    for (const auto& [key, handler] : plugin.commands) handled.insert(key);
  std::set<std::string> granted;
  for (const auto& [key, grants] : grant_table().grants) granted.insert(key);
  std::vector<std::string> unhandled, ungranted;
  // std::set keeps both sides sorted, which set_difference needs.
  std::ranges::set_difference(granted, handled, std::back_inserter(unhandled));
  std::ranges::set_difference(handled, granted, std::back_inserter(ungranted));
  EXPECT_EQ(unhandled, std::vector<std::string>{});
  EXPECT_EQ(ungranted, std::vector<std::string>{});
}

TEST(GrantTable, EveryGrantIsMainOwnPagesNoScope) {
  auto table = grant_table();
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
  // Opener is the only plugin with a scope; at() throws if it is missing.
  ASSERT_EQ(table.plugin_scopes.size(), 1u);
  const auto& opener = table.plugin_scopes.at("opener");
  EXPECT_EQ(opener.allow, (std::vector<nlohmann::json>{{{"url", "mailto:*"}},
                                                       {{"url", "tel:*"}},
                                                       {{"url", "http://*"}},
                                                       {{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(GrantTable, JudgesRequests) {
  auto table = grant_table();
  struct Case {
    const char* key;
    const char* window;
    bool own_page;
    bool permitted;
    // How many grants a permitted request returns; 0 where the command table, not a grant, lets it
    // through.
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
    // The window label is passed as both the window and the webview of the caller.
    auto judged = context::judge(table, c.key, Caller{c.window, c.window, c.own_page, {}});
    EXPECT_EQ(judged.has_value(), c.permitted) << c.key << " from " << c.window;
    if (judged) {
      // is_fullscreen has two grants, so it returns 2.
      EXPECT_EQ(judged->size(), c.grants) << c.key;
    } else {
      // Every refusal uses this wording, with the key exactly as it was asked for.
      EXPECT_EQ(judged.error(), std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}
}  // namespace
