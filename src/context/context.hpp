// The compiled-in configuration and the record the window shell is built from.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/app.hpp"

namespace context {
// Builds the application context around the embedded catalog.
shell::ApplicationContext build_application_context(std::unique_ptr<shell::AssetProvider> catalog);

// The eleven directives of the game pages' content security policy.
shell::ContentSecurityPolicy content_security_policy();

// The one window definition, "main".
shell::WindowDefinition main_window_definition();

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;  // empty: none
  std::string build;        // empty: none
  bool operator==(const SemVer&) const = default;
};
// Semantic Versioning 2.0.0.
common::Result<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string source_package;
};
// The package record; the compiled-in version always parses.
PackageInfo package_info();
}  // namespace context
