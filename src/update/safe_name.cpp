/*
 * Checks a path component by component between slashes; empty components reject leading, trailing
 * and doubled slashes.
 */
#include "update/safe_name.hpp"

namespace update::bundle_zip {
bool safe_name(std::string_view name) {
  if (name.empty()) return false;
  // The explicit length of 3 keeps the NUL byte in the set.
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}
}  // namespace update::bundle_zip
