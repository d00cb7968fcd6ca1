// Readable names of C++ symbols and types.
#pragma once
#include <string>

namespace common {
// The demangled form of a mangled name; the name itself when it is not one.
std::string demangle(const char* name);
}  // namespace common
