/*
 * Checks the permission manifests returned by build_permission_manifests. It covers the set of
 * groups and the order they come out in, the rule count and default-set size of each group, a few
 * single rules, and that default-set members keep their listed order while rules iterate sorted by
 * id. Each test calls the builder itself, so no test depends on another.
 */
#include <gtest/gtest.h>

#include "context/manifests.hpp"

namespace {
TEST(Manifests, GroupsRulesAndDefaultSetSizes) {
  auto manifests = context::build_permission_manifests();
  // One expected row per group, in the order the manifests iterate: the group name, its rule count
  // and the size of its default set.
  struct Case {
    const char* group;
    size_t rules;
    size_t default_members;
  };
  const Case cases[] = {
      {"autostart", 6, 3},     {"core", 0, 9},           {"core:app", 32, 8},
      {"core:event", 8, 4},    {"core:image", 10, 5},    {"core:menu", 44, 22},
      {"core:path", 16, 8},    {"core:resources", 2, 1}, {"core:tray", 24, 12},
      {"core:webview", 36, 4}, {"core:window", 158, 28}, {"deep-link", 8, 1},
      {"log", 2, 1},           {"notification", 34, 17}, {"opener", 7, 3},
  };
  ASSERT_EQ(manifests.size(), std::size(cases));
  size_t total = 0, i = 0;
  // Pairs each group with the row at the same index, so a missing, extra or misordered group fails
  // the name check.
  for (const auto& [name, manifest] : manifests) {
    const auto& c = cases[i++];
    EXPECT_EQ(name, c.group);  // byte order: "core" before "core:app"
    EXPECT_EQ(manifest.rules.size(), c.rules) << name;
    // ASSERT stops this test before the default_set dereference below when a group has no default
    // set.
    ASSERT_TRUE(manifest.default_set) << name;
    EXPECT_EQ(manifest.default_set->members.size(), c.default_members) << name;
    EXPECT_EQ(manifest.default_set->description, "");
    EXPECT_TRUE(manifest.sets.empty());
    EXPECT_FALSE(manifest.global_scope);
    total += manifest.rules.size();
  }
  // Sum of the rules column: 6+0+32+8+10+44+16+2+24+36+158+8+2+34+7 = 387.
  EXPECT_EQ(total, 387u);
}

TEST(Manifests, OrdinaryRulesAndTheOpenersScopeRule) {
  auto manifests = context::build_permission_manifests();
  const auto& menu = manifests.at("core:menu").rules;
  // An allow rule lists its command names under allow and leaves deny empty; this one also carries
  // no description.
  const auto& allow = menu.at("allow-set-as-windows-menu-for-nsapp");
  EXPECT_EQ(allow.allow, std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
  EXPECT_TRUE(allow.deny.empty());
  EXPECT_FALSE(allow.description);
  const auto& deny = manifests.at("core:window").rules.at("deny-set-title-bar-style");
  EXPECT_EQ(deny.deny, std::vector<std::string>{"set_title_bar_style"});
  EXPECT_TRUE(deny.allow.empty());

  std::vector<std::string> opener_rules;
  // Rule ids come out sorted by byte, so every "allow-" id precedes every "deny-" id.
  for (const auto& [id, rule] : manifests.at("opener").rules) opener_rules.push_back(id);
  EXPECT_EQ(opener_rules,
            (std::vector<std::string>{"allow-default-urls", "allow-open-path", "allow-open-url",
                                      "allow-reveal-item-in-dir", "deny-open-path", "deny-open-url",
                                      "deny-reveal-item-in-dir"}));
  const auto& urls = manifests.at("opener").rules.at("allow-default-urls");
  EXPECT_TRUE(urls.allow.empty());
  ASSERT_TRUE(urls.scope_allow);
  EXPECT_EQ(urls.scope_allow->size(), 4u);
  EXPECT_EQ(urls.scope_allow->at(3), (nlohmann::json{{"url", "https://*"}}));
  EXPECT_FALSE(urls.scope_deny);

  // The version query sorts between these two.
  const auto& app = manifests.at("core:app").rules;
  auto query = app.find("allow-tide-version");
  ASSERT_NE(query, app.end());
  // Ids sort by byte and 's' < 't' < 'v', so "allow-tide-version" lands between these two.
  EXPECT_EQ(std::prev(query)->first, "allow-supports-multiple-windows");
  EXPECT_EQ(std::next(query)->first, "allow-version");
}

TEST(Manifests, DefaultSetsKeepTheirGivenOrder) {
  auto manifests = context::build_permission_manifests();
  EXPECT_EQ(manifests.at("autostart").default_set->members.front(), "allow-enable");
  // The rules map starts at "allow-disable" because that id sorts first, while the default set
  // starts at "allow-enable": default-set members are not re-sorted.
  EXPECT_EQ(manifests.at("autostart").rules.begin()->first, "allow-disable");
  EXPECT_EQ(manifests.at("core:path").default_set->members.front(), "allow-resolve-directory");
  EXPECT_EQ(manifests.at("opener").default_set->members.back(), "allow-default-urls");
}
}  // namespace
