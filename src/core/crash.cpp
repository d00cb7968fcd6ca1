#include "core/crash.hpp"

#include <mutex>
#include <string>

#include "pelmora/build_config.hpp"

namespace core::crash {
namespace {
std::once_flag release_once;
const std::string* release_value = nullptr;

// An address is "https://<public key>@<host>/<project number>".
common::Status check_address(std::string_view dsn) {
  constexpr std::string_view kScheme = "https://";
  if (!dsn.starts_with(kScheme)) return common::fail("unsupported scheme");
  std::string_view rest = dsn.substr(kScheme.size());
  auto at = rest.find('@');
  if (at == std::string_view::npos || at == 0) return common::fail("missing public key");
  rest = rest.substr(at + 1);
  auto slash = rest.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return common::fail("missing project id");
  std::string_view project = rest.substr(slash + 1);
  if (project.empty() || project.find_first_not_of("0123456789") != std::string_view::npos)
    return common::fail("invalid project id");
  return {};
}
}  // namespace

std::string_view release() {
  std::call_once(release_once, [] {
    release_value = new std::string("app@" + std::string(build_config::kVersion));
  });
  return *release_value;
}

common::Status init(std::string_view dsn) {
  (void)release();
  if (dsn.empty()) return {};
  // The reporting client itself (transport, fatal-error hook) attaches here.
  return check_address(dsn);
}
}  // namespace core::crash
