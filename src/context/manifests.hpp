// What each plug-in group offers a page: its rules and named sets, keyed by group name.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace context {
struct PermissionRule {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
  std::optional<uint64_t> version;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // Rule or set identifiers; "group:identifier" names a member of another group.
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_set;
  std::map<std::string, PermissionRule> rules;
  std::map<std::string, PermissionGroup> sets;
  std::optional<nlohmann::json> global_scope;
};

using ManifestMap = std::map<std::string, PermissionManifest>;

ManifestMap build_permission_manifests();

// The command keys ("plugin:window|close") that the default sets of these groups allow, nested
// sets followed, sorted, one entry per allowing rule.
std::vector<std::string> expand_default_sets(const ManifestMap& manifests,
                                             const std::vector<std::string>& groups);
}  // namespace context
