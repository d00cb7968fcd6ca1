// Exceptions caught where they may go no further: in code a C library calls back, which
// nothing may unwind through.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace common {
// "out of memory" for an allocation failure, else the exception's what(). Call it only inside
// a catch block: the text lives as long as the exception being handled.
const char* caught_text() noexcept;

// caught_text() as a string of its own; "out of memory" where even the copy cannot be made.
std::string caught_string() noexcept;

// Logs "<what>: <caught_text()>"; a log line that cannot be written is dropped. Call it only
// inside a catch block.
void log_caught(std::string_view what) noexcept;

// Gives `done` the status that `make` builds. What `make` or `done` throws becomes the failure
// that `done` gets instead (so a throwing `done` is called once more); what that throws is
// dropped.
template <typename Done, typename Make>
void finish_caught(const Done& done, Make&& make) noexcept {
  std::string failure;
  try {
    done(std::forward<Make>(make)());
    return;
  } catch (...) {
    failure = caught_string();
  }
  try {
    done(fail(std::move(failure)));
  } catch (...) {
  }
}
}  // namespace common
