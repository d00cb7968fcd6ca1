// The window shell's permission authority, built from the manifests and the grant table.
#pragma once
#include <memory>

#include "context/grants.hpp"
#include "context/manifests.hpp"
#include "shell/app.hpp"

namespace context {
class PermissionAuthority final : public shell::PermissionAuthority {
 public:
  PermissionAuthority(ManifestMap manifests, GrantTable grants);
  common::Status check(std::string_view key, std::string_view window_label,
                       bool own_page) const override;
  shell::ScopeValues plugin_scope(std::string_view plugin) const override;

  const ManifestMap& manifests() const { return manifests_; }
  const GrantTable& grants() const { return grants_; }

 private:
  // Kept unchanged for the life of the process; nothing reads it back.
  ManifestMap manifests_;
  GrantTable grants_;
};

// Builds the manifests, then the grant table, and hands both to the authority, in this order.
std::shared_ptr<shell::PermissionAuthority> make_permission_authority();
}  // namespace context
