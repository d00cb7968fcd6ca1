/*
 * Tests bundle_zip::read on archives built by ZipArchive and by the zip command-line tool. read
 * returns file entries in central directory order, drops directory entries and keeps repeated
 * names, or returns an error whose exact text each case checks. The cases cover finding the end
 * record, the declared size limit, name rules, encryption, methods, sizes, CRCs, corrupt or cut
 * deflate data, and every truncation of a valid archive.
 */
#include "update/zip_reader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace {
using test_support::ZipArchive;
using test_support::ZipFile;
using update::bundle_zip::Entry;
using update::bundle_zip::read;

// Builds an archive with no entries, only an end record, whose entry count and central directory
// offset can be forced to odd values.
std::string end_record_only(uint16_t count = 0, uint32_t offset = 0) {
  ZipArchive zip;
  zip.count = count;
  zip.cd_offset = offset;
  return zip.build();
}

// Maps success to "(ok)" so that an unexpected success shows up as text in the failure message.
std::string error_of(const std::string& archive) {
  auto result = read(archive);
  return result ? "(ok)" : result.error();
}

TEST(ZipReader, ReadsStoredAndDeflatedEntriesInOrder) {
  const std::string big(100000, 'f');
  ZipArchive zip{{{.name = "index.html", .data = "<p>hi</p>", .method = 0},
                  {.name = "art/", .data = "", .method = 0},
                  {.name = "art/big fish.png", .data = big},
                  {.name = "index.html", .data = "again", .method = 0}}};
  // The directory entry art/ is dropped, and the second index.html stays as its own entry after
  // the first.
  auto entries = read(zip.build());
  ASSERT_TRUE(entries) << entries.error();
  const std::vector<Entry> want{
      {"index.html", "<p>hi</p>"}, {"art/big fish.png", big}, {"index.html", "again"}};
  EXPECT_EQ(*entries, want);
}

TEST(ZipReader, EmptyArchiveGivesNoEntries) {
  auto entries = read(end_record_only());
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
}

TEST(ZipReader, FindsTheLastEndRecordWithinTheCommentWindow) {
  ZipArchive zip{{{.name = "a.txt", .data = "a"}}};
  // The end record may be followed by a comment of at most 65535 bytes, so the search window ends
  // there; one byte more and no record is found.
  zip.archive_comment = std::string(65535, 'c');
  EXPECT_TRUE(read(zip.build()));
  zip.archive_comment = std::string(65536, 'c');
  EXPECT_EQ(error_of(zip.build()), "zip has no end of central directory");

  // A fake end record inside the comment is the last one and wins.
  ZipArchive decoy{{{.name = "a.txt", .data = "a"}}};
  // The comment holds a complete empty end record, which is found last and wins, so the archive
  // reads as empty.
  decoy.archive_comment = end_record_only(0, 0);
  auto entries = read(decoy.build());
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
}

TEST(ZipReader, LimitsTheDeclaredTotalBeforeInflating) {
  // Two entries each declaring half reach the total limit exactly, so they pass the size check and
  // fail only because the one-byte data do not match; a declared total one over fails before any
  // inflating.
  constexpr uint32_t half = 268'435'456;
  // Sizes are declared only: the exact limit passes the size check and fails later on size.
  ZipArchive exact{{{.name = "a", .data = "x", .method = 0, .size = half},
                    {.name = "b", .data = "y", .method = 0, .size = half}}};
  EXPECT_EQ(error_of(exact.build()), "zip entry a has the wrong size");
  ZipArchive over{{{.name = "a", .data = "", .method = 0},
                   {.name = "b", .data = "y", .method = 0, .size = 2 * half + 1}}};
  EXPECT_EQ(error_of(over.build()), "zip inflates past the size limit");
}

struct ErrorCase {
  const char* what;
  std::string archive;
  std::string error;
};

std::vector<ErrorCase> error_cases() {
  std::vector<ErrorCase> cases;
  // Wraps a single file into a built archive.
  const auto one = [](ZipFile f) { return ZipArchive{{std::move(f)}}.build(); };
  cases.push_back(
      {"short and unsigned", std::string(21, 'x'), "zip has no end of central directory"});
  cases.push_back({"empty input", "", "zip has no end of central directory"});
  // Cut to 19 bytes, the record's signature is still found but its fields run past the end.
  cases.push_back({"end record cut", end_record_only().substr(0, 19), "zip truncated"});
  // The zip64 marker values for count and offset are not followed and report as truncated.
  cases.push_back({"zip64 count and offset", end_record_only(0xFFFF, 0xFFFFFFFF), "zip truncated"});
  {
    std::string bad = ZipArchive{{{.name = "a", .data = "a", .method = 0}}}.build();
    // With one stored entry named a, the central header starts 22 + 46 + 1 bytes before the end:
    // the end record, the fixed central header part and the one-byte name. Overwriting its first
    // byte breaks the signature.
    const std::size_t cd = bad.size() - 22 - 46 - 1;
    bad[cd] = 'Z';
    cases.push_back({"central signature", bad, "zip central directory is malformed"});
  }
  cases.push_back(
      {"name not UTF-8", one({.name = "a\xff", .data = "a"}), "zip entry name is not UTF-8"});
  cases.push_back(
      {"encrypted", one({.name = "a.js", .data = "a", .flags = 1}), "zip entry a.js is encrypted"});
  cases.push_back({"encrypted directory", one({.name = "d/", .data = "", .flags = 1}),
                   "zip entry d/ is encrypted"});
  // Names must be non-empty relative paths without empty or parent segments, backslashes or
  // colons, and the error quotes the name with its escapes.
  cases.push_back(
      {"root name", one({.name = "/", .data = ""}), "zip entry name \"/\" is not allowed"});
  cases.push_back(
      {"empty name", one({.name = "", .data = ""}), "zip entry name \"\" is not allowed"});
  cases.push_back(
      {"parent", one({.name = "a/../b", .data = ""}), "zip entry name \"a/../b\" is not allowed"});
  cases.push_back(
      {"backslash", one({.name = "a\\b", .data = ""}), "zip entry name \"a\\\\b\" is not allowed"});
  cases.push_back(
      {"colon", one({.name = "c:b", .data = ""}), "zip entry name \"c:b\" is not allowed"});
  cases.push_back({"double slash", one({.name = "a//b", .data = ""}),
                   "zip entry name \"a//b\" is not allowed"});
  // A declared size of 0xFFFFFFFF is taken at face value and exceeds the limit.
  cases.push_back({"zip64 sizes", one({.name = "a", .data = "", .size = 0xFFFFFFFF}),
                   "zip inflates past the size limit"});
  cases.push_back({"local offset outside",
                   one({.name = "a", .data = "a", .local_offset = 0xFFFFFFF0}), "zip truncated"});
  cases.push_back({"local signature",
                   one({.name = "a", .data = "a", .local_signature = 0x01020304}),
                   "zip entry a has no local header"});
  cases.push_back({"data outside",
                   one({.name = "a", .data = "a", .method = 0, .packed_size = 1000}),
                   "zip truncated"});
  cases.push_back({"method 12", one({.name = "a.bz", .data = "a", .method = 12}),
                   "zip entry a.bz uses unsupported method 12"});
  // Stored data must match the declared size, and inflated data must come out at exactly the
  // declared size, neither over nor under.
  cases.push_back({"stored sizes differ", one({.name = "s", .data = "abc", .method = 0, .size = 2}),
                   "zip entry s has the wrong size"});
  cases.push_back({"inflates one byte more", one({.name = "d", .data = "abcd", .size = 3}),
                   "zip entry d has the wrong size"});
  cases.push_back({"inflates less", one({.name = "d", .data = "abcd", .size = 5}),
                   "zip entry d has the wrong size"});
  // The CRC is checked for stored and deflated entries alike.
  cases.push_back({"stored CRC", one({.name = "c", .data = "abc", .method = 0, .crc = 1}),
                   "zip entry c fails its CRC"});
  cases.push_back(
      {"deflated CRC", one({.name = "c", .data = "abc", .crc = 1}), "zip entry c fails its CRC"});
  {
    ZipFile garbage{.name = "g", .data = "\xff\xff\xff\xff", .method = 0, .size = 10};
    std::string bad = one(garbage);
    // The method byte in the central header is rewritten to 8, so read inflates bytes that were
    // stored and are not a valid deflate stream; read follows the central header's method.
    const std::size_t method_at = bad.size() - 22 - 46 - 1 + 10;  // central method field
    bad[method_at] = 8;
    cases.push_back({"corrupt deflate", bad, "zip entry g does not inflate: invalid block type"});
  }
  return cases;
}

TEST(ZipReader, ReportsEveryFailureWithItsText) {
  // Every case must fail with exactly its expected message.
  for (const auto& c : error_cases()) EXPECT_EQ(error_of(c.archive), c.error) << c.what;
}

TEST(ZipReader, CutDeflateStreamFails) {
  const std::string data(5000, 'q');
  ZipArchive zip{{{.name = "cut", .data = data, .method = 8}}};
  const std::string whole = zip.build();
  // Shorten the stored stream by declaring fewer compressed bytes.
  ZipArchive cut{{{.name = "cut", .data = data, .method = 8, .packed_size = 3}}};
  auto result = read(cut.build());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("zip entry cut does not inflate: ") ||
              result.error() == "zip entry cut has the wrong size")
      << result.error();
  EXPECT_TRUE(read(whole));
}

TEST(ZipReader, EveryTruncationFailsCleanly) {
  ZipArchive zip{{{.name = "index.html", .data = "<html>fish</html>"},
                  {.name = "d/", .data = "", .method = 0},
                  {.name = "d/s.txt", .data = "stored", .method = 0}}};
  const std::string whole = zip.build();
  ASSERT_TRUE(read(whole));
  // Every proper prefix of a valid archive must be refused, from the empty string up to one byte
  // short.
  for (std::size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(read(whole.substr(0, n))) << n;
}

TEST(ZipReader, ReadsWhatTheZipToolWrites) {
  test_support::TempDir tmp;
  const auto& dir = tmp.path();
  std::filesystem::create_directories(dir / "src" / "art");
  std::ofstream(dir / "src" / "index.html") << "<!doctype html><p>fish</p>";
  std::ofstream(dir / "src" / "art" / "big fish.txt") << std::string(20000, 'b');
  std::ofstream(dir / "src" / "tiny") << "";
  // Needs the zip tool on PATH; -r adds the tree with its directory entries, and -0 stores
  // index.html uncompressed.
  const std::string cmd = "cd '" + (dir / "src").string() + "' && zip -q -r ../b.zip . && " +
                          "zip -q -0 ../s.zip index.html";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const char* archive : {"b.zip", "s.zip"}) {
    std::ifstream in(dir / archive, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto entries = read(bytes.str());
    ASSERT_TRUE(entries) << entries.error();
    bool found = false;
    for (const auto& e : *entries) {
      if (e.name == "index.html") {
        // found takes the result of the last index.html entry, so a matching name with other data
        // fails the check.
        found = e.data == "<!doctype html><p>fish</p>";
      } else if (e.name == "art/big fish.txt") {
        EXPECT_EQ(e.data, std::string(20000, 'b'));
      }
    }
    EXPECT_TRUE(found) << archive;
  }
}
}  // namespace
