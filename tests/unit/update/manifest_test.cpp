/*
 * Table tests for parse_manifest, each run against version 1.2.0: the first lists manifests that
 * must parse with their entries in line order, the second lists manifests that must fail with the
 * exact text of the first error. Together they pin the format: a header that must match the
 * version exactly, then lines of a 64-digit hash, a size and a name separated by single spaces,
 * with blank lines skipped.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

namespace {
using update::ManifestEntry;
using update::parse_manifest;

const std::string kHashA(64, 'a');
const std::string kHashB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kHeader = "pelmora-desktop-manifest/1 1.2.0";

// Turns success into "(ok)" so one string comparison covers both outcomes.
std::string error_of(const std::string& text) {
  auto result = parse_manifest(text, "1.2.0");
  return result ? "(ok)" : result.error();
}

TEST(Manifest, ParsesEntriesInLineOrder) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<ManifestEntry> entries;
  };
  // A CR is dropped only before an LF, so a final CR stays in the name, as does a tab; sizes take
  // a plus sign and leading zeros, up to 18446744073709551615, the largest uint64_t.
  const Case cases[] = {
      {"LF",
       kHeader + "\n" + kHashA + " 12 index.html\n\n" + kHashB + " 0 art/big fish.png\n",
       {{kHashA, "index.html", 12}, {kHashB, "art/big fish.png", 0}}},
      {"CR LF",
       kHeader + "\r\n" + kHashA + " 12 index.html\r\n\r\n" + kHashB + " 0 art/big fish.png\r\n",
       {{kHashA, "index.html", 12}, {kHashB, "art/big fish.png", 0}}},
      {"upper-case hash lowered",
       kHeader + "\n" + std::string(64, 'F') + " 1 a",
       {{std::string(64, 'f'), "a", 1}}},
      {"plus and leading zeros",
       kHeader + "\n" + kHashA + " +12 a\n" + kHashA + " 007 a",
       {{kHashA, "a", 12}, {kHashA, "a", 7}}},
      {"largest size",
       kHeader + "\n" + kHashA + " 18446744073709551615 a",
       {{kHashA, "a", UINT64_MAX}}},
      {"final CR stays in the name", kHeader + "\n" + kHashA + " 1 a\r", {{kHashA, "a\r", 1}}},
      {"tab is part of the name", kHeader + "\n" + kHashA + " 1 a\tb", {{kHashA, "a\tb", 1}}},
  };
  for (const auto& c : cases) {
    auto entries = parse_manifest(c.text, "1.2.0");
    ASSERT_TRUE(entries) << c.what << ": " << entries.error();
    EXPECT_EQ(*entries, c.entries) << c.what;
  }
}

TEST(Manifest, ReportsTheFirstFailure) {
  // The mixed rows show the order of checks: "zz x ../a" reports the hash, while a good hash with
  // "x ../a" reports the name, so the name is checked before the size; 18446744073709551616, one
  // past the uint64_t maximum, is rejected rather than wrapped.
  const std::pair<std::string, std::string> cases[] = {
      {"", "manifest is for another bundle"},
      {"\n", "manifest is for another bundle"},
      {kHeader + " \n" + kHashA + " 1 a", "manifest is for another bundle"},
      {"pelmora-desktop-manifest/1 1.2\n" + kHashA + " 1 a", "manifest is for another bundle"},
      {"Pelmora-desktop-manifest/1 1.2.0\n" + kHashA + " 1 a", "manifest is for another bundle"},
      {"pelmora-desktop-manifest/1 1.2\nbroken", "manifest is for another bundle"},
      {kHeader, "empty manifest"},
      {kHeader + "\n\n\r\n", "empty manifest"},
      {kHeader + "\n" + kHashA + " 12", "malformed manifest line"},
      {kHeader + "\n" + kHashA, "malformed manifest line"},
      {kHeader + "\n" + kHashA + " 12 ", "unsafe file name \"\""},
      {kHeader + "\n " + kHashA + " 1 a", "malformed manifest hash"},
      {kHeader + "\n" + kHashA + "\t1 a b", "malformed manifest hash"},
      {kHeader + "\n" + std::string(63, 'a') + "g 1 a", "malformed manifest hash"},
      {kHeader + "\n" + kHashA + "a 1 a", "malformed manifest hash"},
      {kHeader + "\nzz x ../a", "malformed manifest hash"},
      {kHeader + "\n" + kHashA + "  a", "malformed manifest size"},
      {kHeader + "\n" + kHashA + " x ../a", "unsafe file name \"../a\""},
      {kHeader + "\n" + kHashA + " 1 a\\b", "unsafe file name \"a\\\\b\""},
      {kHeader + "\n" + kHashA + " 1 a//b", "unsafe file name \"a//b\""},
      {kHeader + "\n" + kHashA + " -1 a", "malformed manifest size"},
      {kHeader + "\n" + kHashA + " + a", "malformed manifest size"},
      {kHeader + "\n" + kHashA + " 1e3 a", "malformed manifest size"},
      {kHeader + "\n" + kHashA + " 18446744073709551616 a", "malformed manifest size"},
      {kHeader + "\n" + kHashA + " 1 a\n" + kHashA + " 1", "malformed manifest line"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of(text), error) << text;
}
}  // namespace
