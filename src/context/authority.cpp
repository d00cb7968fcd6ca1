#include "context/authority.hpp"

namespace context {
PermissionAuthority::PermissionAuthority(ManifestMap manifests, GrantTable grants)
    : manifests_(std::move(manifests)), grants_(std::move(grants)) {}

common::Status PermissionAuthority::check(std::string_view key, std::string_view window_label,
                                          bool own_page) const {
  // Every web view is its window's only one, so both labels are the window's.
  PELMORA_TRY(judge(grants_, key, Caller{window_label, window_label, own_page, {}}));
  return {};
}

shell::ScopeValues PermissionAuthority::plugin_scope(std::string_view plugin) const {
  // No grant references a scope of its own, so the plug-in's set is the whole scope.
  ScopeSet set = context::plugin_scope(grants_, plugin, {});
  return shell::ScopeValues{std::move(set.allow), std::move(set.deny)};
}

std::shared_ptr<shell::PermissionAuthority> make_permission_authority() {
  ManifestMap manifests = build_permission_manifests();
  GrantTable grants = build_grant_table(manifests);
  return std::make_shared<PermissionAuthority>(std::move(manifests), std::move(grants));
}
}  // namespace context
