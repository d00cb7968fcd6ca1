/*
 * Demangles through the C++ ABI runtime and falls back to the given name; the buffer the runtime
 * allocates is freed after it is copied.
 */
#include "common/demangle.hpp"

#include <cxxabi.h>

#include <cstdlib>

namespace common {
std::string demangle(const char* name) {
  int status = 0;
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && out ? out : name;
  std::free(out);
  return text;
}
}  // namespace common
