// The strict JSON reader: what it accepts is UTF-8 without a byte-order mark and reads back
// the same once written; raising huge numbers never changes a text the library reads.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "common/strict_json.hpp"
#include "common/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string clamped = common::clamp_huge_numbers(text);
  FUZZ_CHECK(common::clamp_huge_numbers(clamped) == clamped);
  // (The library ends a text at a NUL byte.)
  const auto plain = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!plain.is_discarded() && !text.contains('\0')) {
    FUZZ_CHECK(clamped == text);
  }

  const auto value = common::parse_json_strict(text, {"current", "previous"});
  if (!value) return 0;
  FUZZ_CHECK(common::utf8::valid(text) && !text.starts_with("\xEF\xBB\xBF") &&
             !text.contains('\0'));
  const std::string written = value->dump();
  const auto again = common::parse_json_strict(written, {"current", "previous"});
  FUZZ_CHECK(again && *again == *value);
  return 0;
}
