// Bundle archives: whatever is read passes the name rule, and reads back the same after it
// is written again as a zip.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "support/zip_builder.hpp"
#include "update/zip_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace update::bundle_zip;
  const auto entries = read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!entries) {
    FUZZ_CHECK(!entries.error().empty());
    return 0;
  }
  test_support::ZipArchive again;
  uint64_t total = 0;
  for (const Entry& e : *entries) {
    FUZZ_CHECK(safe_name(e.name));
    total += e.data.size();
    again.files.push_back({.name = e.name, .data = e.data});
  }
  FUZZ_CHECK(total <= kMaxTotalSize);
  const auto reread = read(again.build());
  FUZZ_CHECK(reread && *reread == *entries);
  return 0;
}
