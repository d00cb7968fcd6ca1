// "state.json": a record that reads back the same after encoding, through every transition.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "update/state_record.hpp"

namespace {
using update::Pointer;

// Encodes, parses and encodes again: the parse must give back the same record and the second
// encoding the same text, so encoding is a fixed point.
void round_trips(const Pointer& p) {
  const std::string text = update::encode_state(p);
  const auto again = update::parse_state(text);
  FUZZ_CHECK(again && *again == p);
  FUZZ_CHECK(update::encode_state(*again) == text);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto read =
      update::parse_state(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  round_trips(*read);

  Pointer started = *read;
  // start_up has three cases: a record not pending stays as it was; one pending but not yet tried
  // is only marked tried; one pending and already tried warns and rolls back.
  const auto warning = update::start_up(started);
  if (!read->pending) {
    FUZZ_CHECK(started == *read && !warning);
  } else if (!read->tried) {
    Pointer expected = *read;
    expected.tried = true;
    FUZZ_CHECK(started == expected && !warning);
  } else {
    std::vector<std::string> failed = read->failed;
    if (read->current) failed.push_back(*read->current);
    // resize keeps the first kMaxFailed entries, so when the list is already full, the current
    // version just appended is the one cut off.
    if (failed.size() > update::kMaxFailed) failed.resize(update::kMaxFailed);
    FUZZ_CHECK(warning);
    FUZZ_CHECK(started == (Pointer{read->previous, std::nullopt, false, false, failed}));
  }
  round_trips(started);

  Pointer installed = started;
  update::record_install(installed, "9.9");
  FUZZ_CHECK(installed.current == "9.9" && installed.pending && !installed.tried);
  // Installing the version that is already current keeps the old previous; any other install moves
  // current into previous.
  FUZZ_CHECK(installed.previous == (started.current == "9.9" ? started.previous : started.current));
  FUZZ_CHECK(installed.failed == started.failed);
  round_trips(installed);

  Pointer confirmed = installed;
  // confirm_start clears both flags and leaves the versions and the failed list alone.
  update::confirm_start(confirmed);
  FUZZ_CHECK(!confirmed.pending && !confirmed.tried && confirmed.current == installed.current &&
             confirmed.previous == installed.previous && confirmed.failed == installed.failed);
  round_trips(confirmed);
  return 0;
}
