/*
 * Checks a version text. "1.20.3" passes, while "", ".1", "1.", "1..2", "1a" and anything over 32
 * bytes fail.
 */
#include "update/version.hpp"

namespace update {
bool valid_version(std::string_view version) {
  if (version.empty() || version.size() > 32) return false;
  bool group_has_digit = false;
  for (char c : version) {
    if (c == '.') {
      if (!group_has_digit) return false;
      group_has_digit = false;
    } else if (c >= '0' && c <= '9') {
      group_has_digit = true;
    } else {
      return false;
    }
  }
  return group_has_digit;
}
}  // namespace update
