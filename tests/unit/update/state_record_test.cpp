/*
 * Tests the state record's text form and the moves it makes between starts. encode_state writes
 * five members in a fixed order with no white space. parse_state accepts only one strict JSON
 * object and returns nullopt whenever it is in doubt. start_up, record_install and confirm_start
 * change a Pointer in place as a program starts, installs and confirms. Every table case works on
 * its own copy, so the order of cases does not matter.
 */
#include "update/state_record.hpp"

#include <gtest/gtest.h>

namespace {
using update::Pointer;

// Builds count consecutive decimal version strings starting at first; versions(1000, 3) gives
// "1000", "1001" and "1002". It fills the failed list up to its cap.
std::vector<std::string> versions(int first, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(std::to_string(first + i));
  return out;
}

// An empty Pointer encodes as nulls, false flags and an empty list; the second case checks that a
// quote and a backslash inside a failed version are escaped.
TEST(StateRecord, EncodesFiveMembersInOrderWithoutWhiteSpace) {
  EXPECT_EQ(update::encode_state({}),
            R"({"current":null,"previous":null,"pending":false,"tried":false,"failed":[]})");
  EXPECT_EQ(update::encode_state({"3", "2", true, true, {"1", "q\"\\"}}),
            R"({"current":"3","previous":"2","pending":true,"tried":true,"failed":["1","q\"\\"]})");
}

TEST(StateRecord, ReadsStrictly) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<Pointer> pointer;
  };
  // Known members may come in any order, and missing ones take defaults. Unknown members are
  // skipped whatever they hold, even nested duplicates or numbers out of double range, but their
  // numbers must still be valid JSON. A repeated known member, a wrong type, text after the
  // object, a byte-order mark or bad UTF-8 makes the whole record unreadable.
  const Case cases[] = {
      {"full", R"({"current":"3","previous":"2","pending":true,"tried":false,"failed":["1"]})",
       Pointer{"3", "2", true, false, {"1"}}},
      {"any order, missing take defaults", R"({"tried":true,"current":"3"})",
       Pointer{"3", std::nullopt, false, true, {}}},
      {"unknown members skipped", R"({"current":"3","extra":{"a":[1,2]},"extra":1})",
       Pointer{"3", std::nullopt, false, false, {}}},
      {"nulls", R"({"current":null,"previous":null})", Pointer{}},
      {"white space around", " \n{\"pending\":true}\r\n\t",
       Pointer{std::nullopt, std::nullopt, true, false, {}}},
      {"duplicate known member", R"({"current":"3","current":"4"})", std::nullopt},
      {"duplicate failed", R"({"failed":[],"failed":[]})", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
      {"trailing text", R"({} x)", std::nullopt},
      {"trailing text after a NUL", std::string("{}\0x", 4), std::nullopt},
      {"two objects", R"({}{})", std::nullopt},
      {"wrong type: number for flag", R"({"pending":1})", std::nullopt},
      {"wrong type: null for flag", R"({"tried":null})", std::nullopt},
      {"wrong type: number for version", R"({"current":3})", std::nullopt},
      {"wrong type: null for failed", R"({"failed":null})", std::nullopt},
      {"wrong type: number in failed", R"({"failed":["1",2]})", std::nullopt},
      {"not UTF-8", "{\"current\":\"\xff\"}", std::nullopt},
      {"not an object", "[]", std::nullopt},
      {"empty", "", std::nullopt},
      {"nested duplicate in unknown member", R"({"x":{"current":1,"current":2}})", Pointer{}},
      {"any number in an unknown member",
       R"({"current":"1","x":1e400,"y":[-1.8e308,1e-400,1)" + std::string(400, '0') + "]}",
       Pointer{"1", std::nullopt, false, false, {}}},
      {"huge number text in a string is kept", R"({"current":"1e400"})",
       Pointer{"1e400", std::nullopt, false, false, {}}},
      {"huge number for a known member", R"({"current":1e400})", std::nullopt},
      {"invalid number stays invalid", R"({"x":01e400})", std::nullopt},
      {"invalid number after a huge one", R"({"x":1e400.5})", std::nullopt},
  };
  // An expected nullopt demands a failed parse, and an expected Pointer demands that every member
  // match.
  for (const auto& c : cases) EXPECT_EQ(update::parse_state(c.text), c.pointer) << c.what;
}

TEST(StateRecord, StartUpAndInstallMoveTheRecordAsItsTableSays) {
  struct Case {
    const char* what;
    Pointer before;
    Pointer after;
    bool warns;
  };
  // A confirmed record stays as it is. A pending, untried one is marked tried. A pending, tried
  // one rolls back: previous becomes current, previous and both flags clear, the rolled-back
  // version is appended to failed, and a warning is returned. Failed holds at most 64: at 63 the
  // version becomes the 64th, and when the list is full it is not added.
  const Case cases[] = {
      {"confirmed stays", {"3", "2", false, false, {"1"}}, {"3", "2", false, false, {"1"}}, false},
      {"pending gets its trial", {"3", "2", true, false, {}}, {"3", "2", true, true, {}}, false},
      {"tried rolls back",
       {"3", "2", true, true, {}},
       {"2", std::nullopt, false, false, {"3"}},
       true},
      {"roll back without previous",
       {"3", std::nullopt, true, true, {"1"}},
       {std::nullopt, std::nullopt, false, false, {"1", "3"}},
       true},
      {"full failed list keeps its 64",
       {"99", "2", true, true, versions(1000, 64)},
       {"2", std::nullopt, false, false, versions(1000, 64)},
       true},
      {"63 failed take the 64th",
       {"99", "2", true, true, versions(1000, 63)},
       {"2", std::nullopt, false, false,
        [] {
          auto v = versions(1000, 63);
          v.push_back("99");
          return v;
        }()},
       true},
  };
  // Each case starts from its own copy because start_up changes the pointer in place; this loop
  // checks only whether a warning appears, and its text is checked below.
  for (const auto& c : cases) {
    Pointer p = c.before;
    const auto warning = update::start_up(p);
    EXPECT_EQ(p, c.after) << c.what;
    EXPECT_EQ(warning.has_value(), c.warns) << c.what;
  }

  // The warning names both versions in optional style and writes None when there is no previous to
  // roll back to.
  Pointer p{"3", "2", true, true, {}};
  EXPECT_EQ(update::start_up(p),
            R"(Pelmora: bundle Some("3") never confirmed it started; rolling back to Some("2"))");
  Pointer lone{"3", std::nullopt, true, true, {}};
  EXPECT_EQ(update::start_up(lone),
            R"(Pelmora: bundle Some("3") never confirmed it started; rolling back to None)");
}

TEST(StateRecord, InstallAndConfirm) {
  struct Case {
    const char* what;
    Pointer before;
    std::string version;
    Pointer after;
  };
  // record_install moves current into previous unless the version is already current, sets
  // pending, clears tried and leaves failed untouched.
  const Case cases[] = {
      {"first install", {}, "1", {"1", std::nullopt, true, false, {}}},
      {"upgrade", {"1", "0", false, false, {"9"}}, "2", {"2", "1", true, false, {"9"}}},
      {"reinstall current", {"2", "1", true, true, {}}, "2", {"2", "1", true, false, {}}},
  };
  for (const auto& c : cases) {
    Pointer p = c.before;
    update::record_install(p, c.version);
    EXPECT_EQ(p, c.after) << c.what;
  }
  // confirm_start clears both flags and changes nothing else.
  Pointer p{"2", "1", true, true, {"7"}};
  update::confirm_start(p);
  EXPECT_EQ(p, (Pointer{"2", "1", false, false, {"7"}}));
}
}  // namespace
