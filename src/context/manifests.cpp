/*
 * Builds the permission manifests from the shell's command groups and expands default sets into
 * command keys. Each ordinary group gets an allow and a deny rule per command; "core" is an
 * umbrella whose default set names other groups' default sets; the opener also gets a URL-scope
 * rule. expand_member resolves a member either to a rule, emitting its keys, or to a set,
 * recursing into it; expand_default_sets runs it for each requested group and sorts the result.
 */
#include "context/manifests.hpp"

#include <algorithm>
#include <string_view>

#include "shell/plugins/plugin_commands.hpp"

namespace context {
namespace {
// Rule names use hyphens where commands use underscores, e.g. "toggle_maximize" becomes
// "toggle-maximize".
std::string rule_name(std::string_view command) {
  std::string name(command);
  std::ranges::replace(name, '_', '-');
  return name;
}

std::string allow_rule(std::string_view command) {
  return "allow-" + rule_name(command);
}

// Each command has an allow and a deny rule; the default set names the allow rules.
PermissionManifest ordinary_manifest(const shell::plugins::CommandGroup& group) {
  PermissionManifest manifest;
  manifest.default_set = PermissionGroup{"default", "", {}};
  for (auto command : group.default_set)
    manifest.default_set->members.push_back(allow_rule(command));
  // Both lists get rules, so commands outside the default set can still be named by their allow or
  // deny rule; if a command sits in both lists, emplace keeps the first rule.
  for (const auto* commands : {&group.default_set, &group.others}) {
    for (auto command : *commands) {
      PermissionRule allow;
      allow.identifier = allow_rule(command);
      allow.allow = {std::string(command)};
      PermissionRule deny;
      deny.identifier = "deny-" + rule_name(command);
      deny.deny = {std::string(command)};
      manifest.rules.emplace(allow.identifier, allow);
      manifest.rules.emplace(deny.identifier, deny);
    }
  }
  return manifest;
}

// The umbrella of the built-in groups: no rules, their default sets in this order.
PermissionManifest core_manifest() {
  PermissionManifest manifest;
  manifest.default_set =
      PermissionGroup{"default",
                      "",
                      {"core:path:default", "core:event:default", "core:window:default",
                       "core:webview:default", "core:app:default", "core:image:default",
                       "core:resources:default", "core:menu:default", "core:tray:default"}};
  return manifest;
}

// The one rule that allows no command: the URLs the opener may open.
PermissionRule default_urls_rule() {
  PermissionRule rule;
  rule.identifier = "allow-default-urls";
  // The scope list is made present but empty before filling, so default_scope finds it engaged.
  rule.scope_allow = std::vector<nlohmann::json>{};
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
    rule.scope_allow->push_back(nlohmann::json{{"url", url}});
  return rule;
}

// Strips "core:" so a core group's commands key like the window controls, e.g.
// "plugin:window|close".
std::string key_group(std::string_view group) {
  constexpr std::string_view kCore = "core:";
  if (group.starts_with(kCore)) group.remove_prefix(kCore.size());
  return std::string(group);
}

void expand_member(const ManifestMap& manifests, const std::string& group,
                   const std::string& member, std::vector<std::string>& keys, int depth) {
  // depth starts at 0, so at most nine levels are followed; deeper members are dropped silently.
  if (depth > 8) return;  // sets never nest this deep; guards against a cycle
  std::string owner = group;
  std::string id = member;
  // The last colon splits owner from id, so "core:window:default" gives owner "core:window" and id
  // "default"; a member without a colon belongs to the enclosing group.
  if (auto colon = member.rfind(':'); colon != std::string::npos) {
    owner = member.substr(0, colon);
    id = member.substr(colon + 1);
  }
  auto it = manifests.find(owner);
  // An unknown owner is skipped without error.
  if (it == manifests.end()) return;
  const PermissionManifest& manifest = it->second;
  // Rules are checked before sets, so an id naming both resolves to the rule; a deny-only rule
  // adds no keys.
  if (auto rule = manifest.rules.find(id); rule != manifest.rules.end()) {
    for (const auto& command : rule->second.allow)
      keys.push_back("plugin:" + key_group(owner) + "|" + command);
    return;
  }
  const PermissionGroup* set = nullptr;
  if (id == "default" && manifest.default_set) set = &*manifest.default_set;
  // A named set called "default" takes precedence over default_set.
  if (auto named = manifest.sets.find(id); named != manifest.sets.end()) set = &named->second;
  if (!set) return;
  for (const auto& inner : set->members) expand_member(manifests, owner, inner, keys, depth + 1);
}
}  // namespace

ManifestMap build_permission_manifests() {
  ManifestMap manifests;
  for (const auto& group : shell::plugins::command_groups())
    manifests.emplace(std::string(group.name), ordinary_manifest(group));
  // emplace leaves any existing "core" entry in place.
  manifests.emplace("core", core_manifest());
  // at() throws if no command group is named "opener".
  PermissionManifest& opener = manifests.at("opener");
  opener.rules.emplace("allow-default-urls", default_urls_rule());
  // Joining the default set is what lets default_scope pick up the URL values; the rule allows no
  // command, so expansion adds no key for it.
  opener.default_set->members.push_back("allow-default-urls");
  return manifests;
}

std::vector<std::string> expand_default_sets(const ManifestMap& manifests,
                                             const std::vector<std::string>& groups) {
  std::vector<std::string> keys;
  for (const auto& group : groups) expand_member(manifests, group, group + ":default", keys, 0);
  // Sorting puts equal keys side by side; duplicates from different rules are kept.
  std::ranges::sort(keys);
  return keys;
}
}  // namespace context
