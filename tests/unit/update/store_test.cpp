/*
 * Tests the bundle store as it opens on a directory. It reads state.json, runs the start-up move,
 * checks that current is a valid, loadable version, rewrites the record in canonical form and
 * picks the bundle to serve. load_bundle needs index.html and a well-formed pelmora-csp.json that
 * maps pages to lists of hashes. Further tests cover a directory that cannot be written, saves
 * racing from several threads, and swapping the served bundle while earlier readers still hold
 * theirs.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "common/log.hpp"
#include "support/temp_dir.hpp"
#include "update/updates.hpp"

namespace {
namespace fs = std::filesystem;
using test_support::read_text;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_text;
using update::Pointer;
using update::Updates;

// The canonical encoding of an empty Pointer, written whenever the record is missing, unreadable
// or reset.
constexpr const char* kDefault =
    R"({"current":null,"previous":null,"pending":false,"tried":false,"failed":[])"
    "}";

// An empty csp skips the record file and index false skips index.html; both build incomplete
// bundles.
void make_bundle(const fs::path& dir, const std::string& csp = R"({"/index.html":["'h'"]})",
                 bool index = true) {
  fs::create_directories(dir);
  if (!csp.empty()) write_text(dir / "pelmora-csp.json", csp);
  if (index) write_text(dir / "index.html", "<p>bundle</p>");
}

struct LogCapture {
  std::vector<std::string> lines;
  // Sends log lines into lines for the capture's lifetime; the destructor unsets the sink so later
  // logging does not reach a destroyed vector.
  LogCapture() {
    common::log::set_sink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { common::log::set_sink(nullptr); }
};

// With XDG_DATA_HOME set, the store sits in the identifier's bundles directory, writes the default
// record at once and reports the embedded game.
TEST(BundleStore, OpensOnTheDataDirectoryOfTheIdentifier) {
  TempDir tmp;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", tmp.path().string());
  Updates store = Updates::open("io.pelmora.sh");
  EXPECT_EQ(store.directory(), tmp.path() / "io.pelmora.sh" / "bundles");
  EXPECT_EQ(read_text(tmp.path() / "io.pelmora.sh" / "bundles" / "state.json"), kDefault);
  EXPECT_TRUE(store.embedded_game());
}

TEST(BundleStore, OpeningGivesTrialsRollsBackAndResets) {
  struct Case {
    const char* what;
    std::string state;                  // "" = no file
    std::vector<std::string> bundles;   // loadable version directories
    std::string written;                // "state.json" after opening
    std::optional<std::string> served;  // served version
    int warnings = 0;
  };
  // v32 sits exactly on the version length limit and v33 is one past it.
  const std::string v32(32, '1'), v33(33, '1');
  // A readable record is rewritten canonically, with unknown members dropped. An unreadable
  // record, a current that breaks the version rule or is missing from disk, or a roll back to a
  // removed previous resets everything, failed list included. A roll back to nothing keeps failed
  // and serves no bundle. Each roll back logs exactly one warning.
  const Case cases[] = {
      {"no file", "", {}, kDefault, std::nullopt},
      {"only current",
       R"({"current":"3"})",
       {"3"},
       R"({"current":"3","previous":null,"pending":false,"tried":false,"failed":[]})",
       "3"},
      {"extra member dropped",
       R"({"current":"3","x":1})",
       {"3"},
       R"({"current":"3","previous":null,"pending":false,"tried":false,"failed":[]})",
       "3"},
      {"duplicate current unreadable",
       R"({"current":"3","current":"3"})",
       {"3"},
       kDefault,
       std::nullopt},
      {"trial start",
       R"({"current":"3","previous":"2","pending":true,"tried":false,"failed":[]})",
       {"2", "3"},
       R"({"current":"3","previous":"2","pending":true,"tried":true,"failed":[]})",
       "3"},
      {"roll back",
       R"({"current":"3","previous":"2","pending":true,"tried":true,"failed":[]})",
       {"2", "3"},
       R"({"current":"2","previous":null,"pending":false,"tried":false,"failed":["3"]})",
       "2",
       1},
      {"roll back to nothing keeps failed",
       R"({"current":"3","previous":null,"pending":true,"tried":true,"failed":[]})",
       {"3"},
       R"({"current":null,"previous":null,"pending":false,"tried":false,"failed":["3"]})",
       std::nullopt,
       1},
      {"roll back to a removed previous resets",
       R"({"current":"3","previous":"2","pending":true,"tried":true,"failed":["1"]})",
       {"3"},
       kDefault,
       std::nullopt,
       1},
      {"current not on disk resets",
       R"({"current":"3","failed":["1"]})",
       {},
       kDefault,
       std::nullopt},
      {"current breaks the version rule", R"({"current":"../3"})", {}, kDefault, std::nullopt},
      {"33 digits", R"({"current":")" + v33 + "\"}", {v33}, kDefault, std::nullopt},
      {"32 digits",
       R"({"current":")" + v32 + "\"}",
       {v32},
       R"({"current":")" + v32 + R"(","previous":null,"pending":false,"tried":false,"failed":[]})",
       v32},
  };
  // Every case gets a fresh directory, and the capture starts before open_in so only warnings from
  // opening are counted.
  for (const auto& c : cases) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "bundles";
    if (!c.state.empty()) write_text(dir / "state.json", c.state);
    for (const auto& v : c.bundles) make_bundle(dir / v);
    LogCapture log;
    Updates store = Updates::open_in(dir);
    EXPECT_EQ(read_text(dir / "state.json"), c.written) << c.what;
    // served() is null when nothing is served, so both sides map to an optional root path before
    // comparing.
    auto served = store.served();
    EXPECT_EQ(served ? std::optional(served->root) : std::nullopt,
              c.served ? std::optional(dir / *c.served) : std::nullopt)
        << c.what;
    EXPECT_EQ(static_cast<int>(log.lines.size()), c.warnings) << c.what;
  }
}

TEST(BundleStore, LoadsOnlyCompleteBundles) {
  struct Case {
    const char* what;
    std::string csp;
    bool index;
    bool loads;
  };
  // The page map must be a JSON object of string lists, where extra pages and empty lists are
  // fine. Unlike the strict state record, a repeated page key is accepted.
  const Case cases[] = {
      {"complete", R"({"/index.html":["'a'","'b'"],"/p/x.html":[]})", true, true},
      {"no index.html", R"({})", false, false},
      {"no record", "", true, false},
      {"page mapped to a number", R"({"/index.html":1})", true, false},
      {"number in a list", R"({"/index.html":[1]})", true, false},
      {"not an object", R"([])", true, false},
      {"byte-order mark", "\xEF\xBB\xBF{}", true, false},
      {"later duplicate wins", R"({"/a":["'1'"],"/a":["'2'"]})", true, true},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    make_bundle(tmp.path() / "1", c.csp, c.index);
    auto bundle = update::load_bundle(tmp.path() / "1");
    EXPECT_EQ(bundle.has_value(), c.loads) << c.what;
  }
  // Checks which of the two duplicate values is kept: the later one.
  TempDir tmp;
  make_bundle(tmp.path() / "1", R"({"/a":["'1'"],"/a":["'2'"]})");
  EXPECT_EQ(update::load_bundle(tmp.path() / "1")->hashes.at("/a"),
            std::vector<std::string>{"'2'"});
}

TEST(BundleStore, ReadOnlyDirectoryStillServes) {
  // Root can write into a 0555 directory, so the test would prove nothing there.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  TempDir tmp;
  const fs::path dir = tmp.path() / "bundles";
  make_bundle(dir / "3");
  ::chmod(dir.c_str(), 0555);
  Updates store = Updates::open_in(dir);
  // No "state.json" could be written, but the record in memory rules.
  EXPECT_FALSE(fs::exists(dir / "state.json"));
  // The change is kept in memory even though save cannot write the file.
  store.change_pointer([](Pointer& p) { update::record_install(p, "3"); });
  store.save();
  EXPECT_EQ(store.pointer().current, "3");
}

// Four threads each append 50 entries and save after every change; the file must end up matching
// the final in-memory record.
TEST(BundleStore, ConcurrentSavesLeaveTheLatestRecord) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "bundles";
  Updates store = Updates::open_in(dir);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 50; ++i) {
        store.change_pointer(
            [&](Pointer& p) { p.failed.push_back(std::to_string(t) + "." + std::to_string(i)); });
        store.save();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(update::parse_state(read_text(dir / "state.json")), store.pointer());
  // The temporary file used while saving must not remain once every save has finished.
  EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));
}

TEST(BundleStore, ServingANewBundleLeavesReadersTheirOwn) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "bundles";
  make_bundle(dir / "1");
  make_bundle(dir / "2");
  write_text(dir / "state.json", R"({"current":"1"})");
  Updates store = Updates::open_in(dir);
  // before holds a shared pointer taken ahead of serve, so it still points at bundle 1 after the
  // store switches to bundle 2.
  auto before = store.served();
  store.serve(std::make_shared<const update::Bundle>(*update::load_bundle(dir / "2")));
  EXPECT_EQ(before->root, dir / "1");
  EXPECT_EQ(store.served()->root, dir / "2");
}
}  // namespace
