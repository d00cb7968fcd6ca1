/*
 * Tests the preferences record. parse() accepts a JSON object or a positional array and returns
 * none for any malformed or doubtful text, and serialize() writes a fixed pretty layout that
 * parses back to the same value. Store keeps the record in memory and writes the file only when an
 * update really changes the value. The Store fixture places the file in a temporary directory, and
 * each Store test opens its own store over it.
 */
#include "tray/prefs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "common/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace {
using prefs::Prefs;
using prefs::SavedWindow;
namespace fs = std::filesystem;

struct ReadCase {
  const char* name;
  const char* text;
  std::optional<Prefs> expected;
};

// A window record that reappears in many rows, both as an object and as a five-element array in x,
// y, width, height, maximized order.
const SavedWindow kWin{10, -20, 1280, 720, false};

TEST(PrefsParse, Table) {
  // The defaults are closeToTray true, trayNoticeSeen false and no window, and absent keys keep
  // them. Unknown keys are skipped whatever they hold, even when repeated or holding out-of-range
  // numbers. A repeated known key, a wrong type, a fractional or out-of-range window number, or an
  // incomplete window makes the whole record none rather than partly used.
  const ReadCase cases[] = {
      {"empty object", "{}", Prefs{}},
      {"full object", R"({"closeToTray":false,"trayNoticeSeen":true,"window":null})",
       Prefs{false, true, std::nullopt}},
      {"any order, blanks around tokens",
       " \t\r\n{ \"window\" : {\"maximized\":false,\"height\":720,\"width\":1280,\"y\":-20,"
       "\"x\":10} , \"closeToTray\" : true }\n",
       Prefs{true, false, kWin}},
      {"window as array", R"({"window":[10,-20,1280,720,false]})", Prefs{true, false, kWin}},
      {"record as array of one", "[false]", Prefs{false, false, std::nullopt}},
      {"record as array of three", "[true,true,[10,-20,1280,720,false]]", Prefs{true, true, kWin}},
      {"empty array", "[]", Prefs{}},
      {"unknown keys skipped at both levels",
       R"({"other":{"a":[1,2,{"b":null}]},"window":{"x":10,"y":-20,"width":1280,"height":720,"maximized":false,"z":1}})",
       Prefs{true, false, kWin}},
      {"unknown key repeated is still skipped", R"({"a":1,"a":2})", Prefs{}},
      {"repeated key inside a skipped value", R"({"a":{"window":1,"window":2}})", Prefs{}},
      {"any valid number in a skipped value",
       R"({"closeToTray":false,"a":1e400,"window":{"x":10,"y":-20,"width":1280,"height":720,"maximized":false,"z":-1e999}})",
       Prefs{false, false, kWin}},
      {"integer limits",
       R"({"window":{"x":-2147483648,"y":2147483647,"width":4294967295,"height":0,"maximized":true}})",
       Prefs{true, false, SavedWindow{INT32_MIN, INT32_MAX, UINT32_MAX, 0, true}}},
      {"empty file", "", std::nullopt},
      {"only blanks", "  \n", std::nullopt},
      {"null", "null", std::nullopt},
      {"number", "42", std::nullopt},
      {"string", "\"x\"", std::nullopt},
      {"true", "true", std::nullopt},
      {"trailing text", "{} x", std::nullopt},
      {"two values", "{}{}", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
      {"repeated known key", R"({"closeToTray":true,"closeToTray":true})", std::nullopt},
      {"repeated window key",
       R"({"window":{"x":1,"x":1,"y":2,"width":3,"height":4,"maximized":false}})", std::nullopt},
      {"window missing maximized spoils the whole record",
       R"({"closeToTray":false,"window":{"x":1,"y":2,"width":3,"height":4}})", std::nullopt},
      {"window array of four", R"({"window":[1,2,3,4]})", std::nullopt},
      {"window array of six", R"({"window":[1,2,3,4,false,0]})", std::nullopt},
      {"record array of four", "[true,true,null,1]", std::nullopt},
      {"negative width", R"({"window":[0,0,-1,10,false]})", std::nullopt},
      {"fractional x", R"({"window":[1.5,0,10,10,false]})", std::nullopt},
      {"exponent x", R"({"window":[1e2,0,10,10,false]})", std::nullopt},
      {"whole number with fraction", R"({"window":[1.0,0,10,10,false]})", std::nullopt},
      {"x beyond int32", R"({"window":[2147483648,0,10,10,false]})", std::nullopt},
      {"x beyond a double", R"({"window":[1e400,0,10,10,false]})", std::nullopt},
      {"width beyond uint32", R"({"window":[0,0,4294967296,10,false]})", std::nullopt},
      {"flag as number", R"({"closeToTray":1})", std::nullopt},
      {"flag as null", R"({"trayNoticeSeen":null})", std::nullopt},
      {"window as string", R"({"window":"x"})", std::nullopt},
      {"key case matters for window keys",
       R"({"window":{"X":1,"y":2,"width":3,"height":4,"maximized":false}})", std::nullopt},
      {"invalid skipped value", R"({"a":[1,}, "closeToTray":false})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(prefs::parse(c.text), c.expected) << c.name;
}

TEST(PrefsParse, TextAfterANulByteIsStillTrailingText) {
  // The explicit length keeps the NUL byte in the string, so the parser sees text past the closing
  // brace.
  EXPECT_EQ(prefs::parse(std::string("{}\0x", 4)), std::nullopt);
  EXPECT_EQ(prefs::parse(std::string("{}\0", 3)), std::nullopt);
}

TEST(PrefsParse, KeyCaseMattersForRecordKeys) {
  // An unknown key is skipped, so the default stays.
  EXPECT_EQ(prefs::parse(R"({"CloseToTray":false})"), Prefs{});
}

TEST(PrefsSerialize, ExactText) {
  EXPECT_EQ(prefs::serialize(Prefs{}),
            "{\n  \"closeToTray\": true,\n  \"trayNoticeSeen\": false,\n  \"window\": null\n}");
  EXPECT_EQ(prefs::serialize(Prefs{false, true, SavedWindow{-5, 7, 800, 600, true}}),
            "{\n  \"closeToTray\": false,\n  \"trayNoticeSeen\": true,\n  \"window\": {\n"
            "    \"x\": -5,\n    \"y\": 7,\n    \"width\": 800,\n    \"height\": 600,\n"
            "    \"maximized\": true\n  }\n}");
}

TEST(PrefsSerialize, RoundTrips) {
  const Prefs values[] = {
      Prefs{}, Prefs{false, true, kWin},
      Prefs{true, true, SavedWindow{INT32_MIN, INT32_MAX, UINT32_MAX, 1, true}}};
  // Covers both integer extremes and a maximized window through a full write and read.
  for (const auto& p : values) EXPECT_EQ(prefs::parse(prefs::serialize(p)), p);
}

class StoreTest : public ::testing::Test {
 protected:
  // The file sits in cfg under the temp directory, and that cfg directory is what the tests open
  // the store with.
  fs::path file() const { return dir_ / "cfg" / "desktop-prefs.json"; }
  void write(const std::string& text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  // value() throws when the file cannot be read, so call this only where a write is expected.
  std::string read() const { return common::read_file(file()).value(); }
  test_support::TempDir tmp_;
  // Declared after tmp_ so the temp directory exists before its path is taken, since members
  // initialize in declaration order.
  const fs::path dir_ = tmp_.path();
};

TEST_F(StoreTest, NoDirectoryKeepsChangesInMemoryOnly) {
  // With no directory the store has no path, and every update stays in memory.
  auto store = prefs::Store::open(std::nullopt);
  EXPECT_EQ(store.get(), Prefs{});
  auto after = store.update([](Prefs& p) { p.close_to_tray = false; });
  EXPECT_FALSE(after.close_to_tray);
  EXPECT_FALSE(store.get().close_to_tray);
  EXPECT_FALSE(store.path());
}

TEST_F(StoreTest, OpenReadsFileAndNeverWrites) {
  write(R"({"closeToTray":false})");
  auto store = prefs::Store::open(dir_ / "cfg");
  EXPECT_FALSE(store.get().close_to_tray);
  EXPECT_EQ(read(), R"({"closeToTray":false})");
}

TEST_F(StoreTest, MissingOrMalformedFileGivesDefaults) {
  auto missing = prefs::Store::open(dir_ / "cfg");
  EXPECT_EQ(missing.get(), Prefs{});
  EXPECT_FALSE(fs::exists(file()));
  // Trailing text makes the file malformed, so opening gives the defaults instead of the leading
  // closeToTray false.
  write("{\"closeToTray\":false} trailing");
  EXPECT_EQ(prefs::Store::open(dir_ / "cfg").get(), Prefs{});
}

TEST_F(StoreTest, WritesOnlyRealChanges) {
  auto store = prefs::Store::open(dir_ / "cfg");
  // True is already the default, so this update changes nothing and creates no file.
  store.update([](Prefs& p) { p.close_to_tray = true; });
  EXPECT_FALSE(fs::exists(file())) << "an unchanged value writes nothing";

  store.update([](Prefs& p) { p.close_to_tray = false; });
  EXPECT_EQ(read(), prefs::serialize(Prefs{false, false, std::nullopt}));
  // No desktop-prefs.json.tmp file may remain beside the target after the write.
  EXPECT_FALSE(fs::exists(dir_ / "cfg" / "desktop-prefs.json.tmp"));

  fs::remove(file());
  // The file is gone, but the value in memory is already false, so the store sees no change and
  // does not write the file again.
  store.update([](Prefs& p) { p.close_to_tray = false; });
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(StoreTest, FailedRenameLeavesNoTemporaryFile) {
  // A directory at the file's path makes the final rename fail.
  fs::create_directories(file());  // a directory where the file belongs
  auto store = prefs::Store::open(dir_ / "cfg");
  auto after = store.update([](Prefs& p) { p.tray_notice_seen = true; });
  EXPECT_TRUE(after.tray_notice_seen) << "the value in memory changes all the same";
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_FALSE(fs::exists(dir_ / "cfg" / "desktop-prefs.json.tmp"));
}
}  // namespace
