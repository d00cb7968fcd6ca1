// UTF-8 repair: the repaired text is valid, leaves valid text alone, and is what decoding
// code point by code point gives; trimming removes only white space.
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "common/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace common::utf8;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string repaired = lossy(input);
  FUZZ_CHECK(valid(repaired));
  if (valid(input)) FUZZ_CHECK(repaired == input);

  std::string decoded;
  // next always advances pos by at least one byte; where a sequence is invalid it yields no value,
  // which becomes U+FFFD, so the repair must match one replacement per failed step.
  for (size_t pos = 0; pos < input.size();) {
    const size_t before = pos;
    const auto cp = next(input, pos);
    FUZZ_CHECK(pos > before && pos <= input.size());
    append(decoded, cp.value_or(U'\uFFFD'));
  }
  FUZZ_CHECK(decoded == repaired);

  const std::string_view trimmed = trim_white_space(repaired);
  // trim_white_space returns a view into its argument, so the pointer difference is where the kept
  // text starts.
  const size_t at = static_cast<size_t>(trimmed.data() - repaired.data());
  FUZZ_CHECK(at + trimmed.size() <= repaired.size());
  for (size_t pos = 0; pos < at;) FUZZ_CHECK(is_white_space(*next(repaired, pos)));
  if (!trimmed.empty()) {
    size_t pos = 0;
    FUZZ_CHECK(!is_white_space(*next(trimmed, pos)));
    size_t last = trimmed.size() - 1;
    while ((trimmed[last] & 0xC0) == 0x80) --last;
    FUZZ_CHECK(!is_white_space(*next(trimmed, last)));
  }
  // Everything after the kept text must be white space too.
  for (size_t pos = at + trimmed.size(); pos < repaired.size();)
    FUZZ_CHECK(is_white_space(*next(repaired, pos)));
  return 0;
}
