// The crash-report address: one that is taken reads back the same from its parts.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "crash/crash_dsn.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto dsn = crash::parse_dsn(input);
  if (!dsn) {
    // A rejected input must still come with a nonempty error message.
    FUZZ_CHECK(!dsn.error().empty());
    return 0;
  }
  FUZZ_CHECK(dsn->address == input);
  FUZZ_CHECK(dsn->public_key.size() == 32 && !dsn->host.empty() && !dsn->project.empty());
  // The address is rebuilt from its parts with the https scheme, so the check holds whatever
  // scheme the input used.
  std::string again = "https://" + dsn->public_key + "@" + dsn->host;
  if (dsn->port) again += ":" + std::to_string(*dsn->port);
  again += "/" + dsn->project;
  const auto reread = crash::parse_dsn(again);
  FUZZ_CHECK(reread && reread->public_key == dsn->public_key && reread->host == dsn->host &&
             reread->port == dsn->port && reread->project == dsn->project);
  // Both addresses must yield the same envelope URL.
  FUZZ_CHECK(dsn->envelope_url() == reread->envelope_url());
  return 0;
}
