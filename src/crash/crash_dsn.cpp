#include "crash/crash_dsn.hpp"

#include <charconv>

namespace crash {
namespace {
// True only for a non-empty text made wholly of allowed characters, so each part checked with it
// must also be present.
bool all_of(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

constexpr std::string_view kLowerHex = "0123456789abcdef";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kHostChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
}  // namespace

std::string Dsn::envelope_url() const {
  std::string url = "https://" + host;
  if (port) url += ":" + std::to_string(*port);
  return url + "/api/" + project + "/envelope/";
}

common::Result<Dsn> parse_dsn(std::string_view address) {
  constexpr std::string_view kScheme = "https://";
  if (!address.starts_with(kScheme)) return common::fail("unsupported scheme");
  Dsn dsn;
  dsn.address = std::string(address);
  std::string_view rest = address.substr(kScheme.size());

  // The authority runs up to the first slash; with no slash the path stays empty and the project
  // check below fails.
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

  // The last '@' splits key from host, so any '@' inside the key leaves non-hex characters in it;
  // a leading '@' means an empty key.
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos || at == 0) return common::fail("missing public key");
  std::string_view key = authority.substr(0, at);
  if (key.size() != 32 || !all_of(key, kLowerHex)) return common::fail("invalid public key");
  dsn.public_key = std::string(key);

  std::string_view host_port = authority.substr(at + 1);
  // The last colon starts the port, so "h:1:2" leaves host "h:1", which the host character check
  // rejects.
  size_t colon = host_port.rfind(':');
  std::string_view host = host_port.substr(0, colon);
  if (host.empty()) return common::fail("missing host");
  if (!all_of(host, kHostChars) || host.front() == '.' || host.front() == '-')
    return common::fail("invalid host");
  dsn.host = std::string(host);
  if (colon != std::string_view::npos) {
    std::string_view port = host_port.substr(colon + 1);
    unsigned value = 0;
    // from_chars stops at the first non-digit, so all_of and the end check together reject any
    // trailing text; "8080x", "0" and "70000" all fail.
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (!all_of(port, kDigits) || ec != std::errc() || end != port.data() + port.size() ||
        value == 0 || value > 65535)
      return common::fail("invalid port");
    dsn.port = static_cast<uint16_t>(value);
  }

  // The path is "/" followed by the project, so "/" alone fails here and "/42/" fails the digit
  // check.
  if (path.size() <= 1) return common::fail("missing project id");
  std::string_view project = path.substr(1);
  if (!all_of(project, kDigits)) return common::fail("invalid project id");
  dsn.project = std::string(project);
  return dsn;
}
}  // namespace crash
