// The plug-in commands a page may call (the grant table) and how one request is judged.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "context/manifests.hpp"

namespace context {
// A wildcard over a label; only "*" is special.
struct LabelPattern {
  std::string text;
  bool matches(std::string_view label) const;
};

// Which pages a grant serves: the application's own pages, or remote pages matching a URL pattern.
struct PageOrigin {
  bool own = true;
  std::string url_pattern;  // remote only
};

struct CommandGrant {
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  PageOrigin origin;
  std::optional<uint64_t> scope;
};

struct ScopeSet {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct GrantTable {
  std::map<std::string, std::vector<CommandGrant>> grants;
  std::map<std::string, std::vector<CommandGrant>> refusals;
  std::map<uint64_t, ScopeSet> scopes;
  std::map<std::string, ScopeSet> plugin_scopes;
  bool check_own_commands = false;
};

// What the default sets of "core", "notification" and "opener" allow, and the window controls,
// each for the window "main" and the application's own pages; the opener's URL scope.
GrantTable build_grant_table(const ManifestMap& manifests);

// Who sent a request: labels of the calling window and web view, and the page's origin.
struct Caller {
  std::string_view window;
  std::string_view webview;
  bool own_page = false;
  std::string_view page_url;  // tested against remote grants only
};

// The grants that let this request through, or "Command {} not allowed by ACL".
// An own command from an own page passes with no grants (the command table guards it).
common::Result<std::vector<const CommandGrant*>> judge(const GrantTable& table,
                                                       std::string_view command,
                                                       const Caller& caller);

// The scope values a plug-in sees: its own set plus the sets its matching grants reference.
ScopeSet plugin_scope(const GrantTable& table, std::string_view plugin,
                      const std::vector<const CommandGrant*>& grants);
}  // namespace context
