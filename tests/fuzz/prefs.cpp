// "desktop-prefs.json": what is read is written and read again unchanged.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "tray/prefs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto read = prefs::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  const std::string text = prefs::serialize(*read);
  const auto again = prefs::parse(text);
  FUZZ_CHECK(again && *again == *read);
  FUZZ_CHECK(prefs::serialize(*again) == text);
  return 0;
}
