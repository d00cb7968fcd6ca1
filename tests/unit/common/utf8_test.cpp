/*
 * Tests common::utf8: validity as the standard defines it, lossy repair by maximal subparts, and
 * trimming of Unicode white space at the ends only.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

namespace {
TEST(Utf8, ValidityFollowsTheStandard) {
  // The last case is built with length 3, so it holds a NUL byte, which is valid UTF-8.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xc3\xa9", true},
      {"\xf0\x9f\x90\x9f", true},   // a fish
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xff", false},
      {std::string("a\0b", 3), true},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(common::utf8::valid(text), ok) << text;
}

TEST(Utf8, LossyReplacesEachMaximalSubpart) {
  EXPECT_EQ(common::utf8::lossy("a\xe2\x82z"), "a\xef\xbf\xbdz");
  EXPECT_EQ(common::utf8::lossy("\xff\xfe"), "\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(common::utf8::lossy("ok"), "ok");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"  abc \n", "abc"},
      {"\xe3\x80\x80"
       "a b\xc2\xa0",
       "a b"},                         // ideographic space, no-break space
      {"\xe2\x80\xa8x\xc2\x85", "x"},  // line separator, next line
      {"\t\r\n\v\f", ""},
      {"a\xe2\x80\x8b", "a\xe2\x80\x8b"},  // zero-width space is not white space
      {"\xff ", "\xff"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(common::utf8::trim_white_space(in), out) << in;
}

TEST(RepairUtf8, ReplacesMaximalInvalidSubparts) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain \xC3\xA9 \xF0\x9F\x90\x9F", "plain \xC3\xA9 \xF0\x9F\x90\x9F"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte
      {"\xF0\x9F\x90x", "\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::utf8::lossy(c.in), c.out) << c.in;
}
}  // namespace
