/*
 * Turns the exception being handled into text and logs it without letting anything escape.
 * caught_text rethrows to classify the exception, caught_string copies the text, and log_caught
 * swallows a failed log write.
 */
#include "common/caught.hpp"

#include <exception>
#include <new>
#include <string>

#include "common/log.hpp"

namespace common {
const char* caught_text() noexcept {
  try {
    // A bare rethrow with no exception being handled calls std::terminate.
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string caught_string() noexcept {
  try {
    return caught_text();
  } catch (...) {
    return "out of memory";  // short enough to need no allocation
  }
}

void log_caught(std::string_view what) noexcept {
  try {
    common::log::write(std::string(what) + ": " + caught_text());
  } catch (...) {
  }
}
}  // namespace common
