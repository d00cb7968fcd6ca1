// Base64: every byte string survives a round trip, and only the canonical text decodes.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "common/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string encoded = common::base64::encode(input);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  FUZZ_CHECK(common::base64::decode(encoded) == std::string(input));
  if (const auto decoded = common::base64::decode(input)) {
    FUZZ_CHECK(common::base64::encode(*decoded) == input);
  }
  return 0;
}
