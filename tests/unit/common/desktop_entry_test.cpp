/*
 * Checks desktop-entry escaping. Backslash and control characters get backslash escapes, and a
 * leading blank becomes \s because readers strip blanks after "=".
 */
#include "common/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace {
namespace entry = common::desktop_entry;

TEST(DesktopEntryValue, EscapesWhatAReaderWouldChange) {
  const std::pair<std::string, std::string> cases[] = {
      {"Pelmora", "Pelmora"},
      {"My Games", "My Games"},
      {"a\\b", "a\\\\b"},
      {"line\nfeed\ttab\rreturn", "line\\nfeed\\ttab\\rreturn"},
      // Readers drop the blanks after "=".
      {" lead", "\\slead"},
      {"  two", "\\s two"},
      {"trail ", "trail "},
      {"", ""},
  };
  for (const auto& [value, written] : cases)
    EXPECT_EQ(entry::escape_value(value), written) << value;
  // application writes the fixed keys in this order, with Name escaped.
  EXPECT_EQ(entry::application(" Pelmora", "x"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=\\sPelmora\nExec=x\n"
            "Terminal=false\nStartupNotify=false\n");
}
}  // namespace
