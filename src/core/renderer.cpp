/*
 * Decides at start-up whether to set WEBKIT_DISABLE_DMABUF_RENDERER, reading and changing the
 * machine only through a Host so tests can supply their own environment and files. reason checks
 * the user's own setting first, then the NVIDIA driver file, then the DMI vendor and product names
 * against the virtual-machine markers; apply acts on the first reason found.
 */
#include "core/renderer.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace linux_webkit {
namespace {
constexpr std::array<std::string_view, 8> kVmMarkers = {
    "vmware", "virtualbox", "innotek", "qemu", "kvm", "parallels", "microsoft corporation virtual",
    "bochs"};

// A missing or unreadable file reads as empty; one trailing newline, then one carriage return
// before it, are removed.
std::string read_trimmed(const Host& host, const std::filesystem::path& path) {
  std::string text = host.read_file(path).value_or("");
  if (text.ends_with('\n')) text.pop_back();
  if (text.ends_with('\r')) text.pop_back();
  return text;
}
}  // namespace

Host system_host() {
  Host host;
  host.has_env = [](std::string_view name) {
    return std::getenv(std::string(name).c_str()) != nullptr;
  };
  // Overwrites any existing value; apply reaches this only when the variable was unset.
  host.set_env = [](std::string_view name, std::string_view value) {
    ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
  };
  host.exists = [](const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  };
  host.read_file = [](const std::filesystem::path& path) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
  };
  host.write_stderr = [](std::string_view text) {
    // A notice that cannot be written is simply lost.
    (void)!::write(STDERR_FILENO, text.data(), text.size());
  };
  return host;
}

std::optional<std::string_view> reason(const Host& host) {
  // Any value, "0" included, counts as the user's choice and stops all further checks.
  if (host.has_env(kVariable)) return std::nullopt;
  if (host.exists("/proc/driver/nvidia/version")) return "the NVIDIA proprietary driver";
  std::string identity = read_trimmed(host, "/sys/class/dmi/id/sys_vendor") + " " +
                         read_trimmed(host, "/sys/class/dmi/id/product_name");
  // ASCII lowercase only: a vendor "QEMU" with an empty product becomes "qemu " and matches the
  // "qemu" marker.
  for (char& c : identity) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (auto marker : kVmMarkers) {
    if (identity.find(marker) != std::string::npos) return "a virtual machine";
  }
  return std::nullopt;
}

void apply(const Host& host) {
  auto why = reason(host);
  if (!why) return;
  host.set_env(kVariable, "1");
  const std::string name(kVariable);
  host.write_stderr("pelmora: " + name + "=1 (" + std::string(*why) + "); set " + name +
                    "=0 to keep DMABUF\n");
}

void apply() {
  apply(system_host());
}
}  // namespace linux_webkit
