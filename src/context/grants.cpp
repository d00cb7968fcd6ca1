/*
 * Builds the table of plug-in commands a page may call and judges each request against it.
 * build_grant_table turns the manifests' default sets into command keys, gives each key a grant
 * for window "main" and own pages, and attaches the opener's scope values. judge checks a
 * command's refusals first, then its grants, returning those that serve the caller; plugin_scope
 * then merges the plug-in's own scope set with the sets those grants reference.
 */
#include "context/grants.hpp"

#include "shell/plugins/wildcard.hpp"

namespace context {
namespace {
// Granted beyond the default sets: the frameless window's page moves, minimises, maximises,
// closes and fills the screen itself. "is_fullscreen" is in the window group's default set too,
// so its key holds two equal grants.
constexpr std::string_view kWindowControls[] = {
    "close", "minimize", "toggle_maximize", "start_dragging", "set_fullscreen", "is_fullscreen"};

// The scope values that the rules of the group's default set carry.
ScopeSet default_scope(const PermissionManifest& manifest) {
  // Collects scope values in the order the default set lists its members; members with no rule,
  // such as nested set names, are skipped and duplicates are kept. default_set must be present,
  // since it is dereferenced unchecked.
  ScopeSet set;
  for (const auto& member : manifest.default_set->members) {
    auto rule = manifest.rules.find(member);
    if (rule == manifest.rules.end()) continue;
    if (const auto& allow = rule->second.scope_allow)
      set.allow.insert(set.allow.end(), allow->begin(), allow->end());
    if (const auto& deny = rule->second.scope_deny)
      set.deny.insert(set.deny.end(), deny->begin(), deny->end());
  }
  return set;
}

// A grant serves a caller only when both are own-page or both remote; a remote grant also needs
// its URL pattern to match the page URL. Then any matching webview or window label suffices, so a
// grant with no label patterns serves nobody.
bool serves(const CommandGrant& grant, const Caller& caller) {
  if (grant.origin.own != caller.own_page) return false;
  if (!grant.origin.own && !shell::wildcard_match(grant.origin.url_pattern, caller.page_url))
    return false;
  for (const auto& pattern : grant.webviews)
    if (pattern.matches(caller.webview)) return true;
  for (const auto& pattern : grant.windows)
    if (pattern.matches(caller.window)) return true;
  return false;
}
}  // namespace

bool LabelPattern::matches(std::string_view label) const {
  return shell::wildcard_match(text, label);
}

GrantTable build_grant_table(const ManifestMap& manifests) {
  std::vector<std::string> keys =
      expand_default_sets(manifests, {"core", "notification", "opener"});
  // Appended after the sort inside expand_default_sets, so keys is no longer sorted; that is
  // harmless because grants is a map.
  for (auto command : kWindowControls) keys.push_back("plugin:window|" + std::string(command));
  GrantTable table;
  for (const auto& key : keys) {
    CommandGrant grant;
    grant.windows.push_back(LabelPattern{"main"});
    grant.origin = PageOrigin{true, {}};
    // A key listed more than once, one entry per allowing rule, gets that many identical grants.
    table.grants[key].push_back(std::move(grant));
  }
  // at() throws std::out_of_range if the manifests have no "opener" entry.
  table.plugin_scopes.emplace("opener", default_scope(manifests.at("opener")));
  // With this false, own commands from own pages never reach the table in judge.
  table.check_own_commands = false;
  return table;
}

common::Result<std::vector<const CommandGrant*>> judge(const GrantTable& table,
                                                       std::string_view command,
                                                       const Caller& caller) {
  auto refused = [&] {
    return common::fail("Command " + std::string(command) + " not allowed by ACL");
  };
  // Anything without the "plugin:" prefix counts as the application's own command, e.g. "greet" is
  // own while "plugin:opener|open_url" is not.
  const bool own_command = !command.starts_with("plugin:");
  if (own_command && caller.own_page && !table.check_own_commands)
    return std::vector<const CommandGrant*>{};

  const std::string key(command);
  // A refusal whose origin matches the caller rejects the request before any grant is looked at,
  // whatever the window or webview labels.
  if (auto it = table.refusals.find(key); it != table.refusals.end()) {
    for (const auto& refusal : it->second) {
      if (refusal.origin.own == caller.own_page &&
          (refusal.origin.own ||
           shell::wildcard_match(refusal.origin.url_pattern, caller.page_url)))
        return refused();
    }
  }
  auto it = table.grants.find(key);
  if (it == table.grants.end()) return refused();
  std::vector<const CommandGrant*> matching;
  for (const auto& grant : it->second)
    if (serves(grant, caller)) matching.push_back(&grant);
  // A known command whose grants serve nobody here gets the same message as an unknown command.
  if (matching.empty()) return refused();
  // The pointers refer into table.grants, so they are valid only while the table lives unchanged.
  return matching;
}

ScopeSet plugin_scope(const GrantTable& table, std::string_view plugin,
                      const std::vector<const CommandGrant*>& grants) {
  ScopeSet result;
  auto append = [&](const ScopeSet& set) {
    result.allow.insert(result.allow.end(), set.allow.begin(), set.allow.end());
    result.deny.insert(result.deny.end(), set.deny.begin(), set.deny.end());
  };
  // The plug-in's own set comes first, then each grant's referenced set in grant order; a scope id
  // absent from table.scopes is ignored.
  if (auto it = table.plugin_scopes.find(std::string(plugin)); it != table.plugin_scopes.end())
    append(it->second);
  for (const auto* grant : grants) {
    if (!grant->scope) continue;
    if (auto it = table.scopes.find(*grant->scope); it != table.scopes.end()) append(it->second);
  }
  return result;
}
}  // namespace context
