// Update manifests: accepted entries have a lower-case hash and a safe name, and written
// again line by line they read back the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "update/manifest.hpp"
#include "update/safe_name.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The version the header names, so that inputs reach the entry lines.
  constexpr std::string_view kHeader = "pelmora-desktop-manifest/1 ";
  std::string version = "1";
  if (text.starts_with(kHeader)) {
    const std::string_view rest = text.substr(kHeader.size());
    std::string_view line = rest.substr(0, rest.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    version = line;
  }
  const auto entries = update::parse_manifest(text, version);
  if (!entries) return 0;
  FUZZ_CHECK(!entries->empty());
  std::string again = std::string(kHeader) + version + "\r\n";
  for (const update::ManifestEntry& e : *entries) {
    FUZZ_CHECK(e.hash.size() == 64);
    FUZZ_CHECK(e.hash.find_first_not_of("0123456789abcdef") == std::string::npos);
    FUZZ_CHECK(update::bundle_zip::safe_name(e.name));
    // CR LF keeps a name that ends in CR whole.
    again += e.hash + " " + std::to_string(e.size) + " " + e.name + "\r\n";
  }
  const auto reread = update::parse_manifest(again, version);
  FUZZ_CHECK(reread && *reread == *entries);
  FUZZ_CHECK(!update::parse_manifest(again, version + "0"));
  return 0;
}
