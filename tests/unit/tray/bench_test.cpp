/*
 * Tests the tray popup benchmark: how it parses its count and idle settings, the statistics and
 * JSON report it prints, the cold and prewarmed rounds it runs against recording windows, its show
 * mode, and the one-slot signal channels it waits on. BenchApp's windows raise the Painted signal
 * themselves: a prewarmed popup when its show script is evaluated, and a cold page as soon as it
 * is created. As a result, run_bench finds each paint already waiting. BenchRun creates both
 * listeners before running, because a signal sent before anyone listens is lost.
 */
#include "tray/bench.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/temp_dir.hpp"
#include "tray/prefs.hpp"
#include "tray_fixture.hpp"

namespace {
namespace bench = tray_menu::bench;
using test_support::ScopedEnv;
using test_support::TempDir;

// The exact compact report for no runs, with keys sorted, null statistics, empty samples and idle
// off.
constexpr const char* kZeroRuns =
    R"({"createdPerOpen":{"maxMs":null,"medianMs":null,"minMs":null,"p90Ms":null,"runs":0,)"
    R"("samples":[]},"idleHidden":false,"platform":"linux","prewarmed":{"maxMs":null,)"
    R"("medianMs":null,"minMs":null,"p90Ms":null,"runs":0,"samples":[]}})";

// The popup page's part, played by the windows: a shown page reports its paint at once.
class PaintingWindow : public FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  shell::Status eval(std::string_view script) override {
    // Only the show script counts as a paint; state pushes and other evals pass through without a
    // signal.
    if (script.starts_with("window.__trayShow")) bench::signal(tray_menu::bench::Signal::Painted);
    return FakeWindow::eval(script);
  }
};

class BenchApp : public TrayApp {
 public:
  std::shared_ptr<PaintingWindow> popup;  // the prewarmed popup, when there is one
  bool cold_pages_paint = true;

  std::shared_ptr<shell::Window> get_window(std::string_view label) const override {
    // Only the tray-menu label gets the prewarmed popup; without one the base lookup decides, and
    // prewarmed rounds have nothing to show.
    if (popup && label == "tray-menu") return popup;
    return TrayApp::get_window(label);
  }
  shell::Result<std::shared_ptr<shell::Window>> create_window(
      const shell::WindowDefinition& d) override {
    auto window = TrayApp::create_window(d);
    // Setting cold_pages_paint to false makes cold rounds wait in vain and add no sample.
    if (cold_pages_paint) bench::signal(tray_menu::bench::Signal::Painted);
    return window;
  }
};

// No pauses, and no waiting for what has not already happened.
constexpr bench::Timing kInstant{bench::Millis(0), bench::Millis(0),   bench::Millis(0),
                                 bench::Millis(0), bench::Millis(0),   bench::Millis(0),
                                 bench::Millis(0), bench::Millis(1000)};

class BenchRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables are removed so the outer environment cannot change a test; individual tests
    // set them after SetUp.
    env.set("PELMORA_TRAY_BENCH_OUT", std::nullopt);
    env.set("PELMORA_TRAY_BENCH_IDLE", std::nullopt);
    app.manage(std::make_shared<tray_menu::TrayMenu>());
    app.manage(std::make_shared<prefs::Store>(prefs::Store::open(std::nullopt)));
  }
  // Runs the bench body as its thread would; returns what it wrote to standard output.
  std::string run(const std::string& text) {
    // The listeners are made before the run because only the newest listener of a signal receives
    // it.
    bench::Receiver ready = bench::listen(bench::Signal::Ready);
    bench::Receiver painted = bench::listen(bench::Signal::Painted);
    ::testing::internal::CaptureStdout();
    bench::run_bench(app, text, ready, painted, kInstant);
    return ::testing::internal::GetCapturedStdout();
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& d : app.created) out.push_back(d.label);
    return out;
  }

  ScopedEnv env;
  TempDir tmp;
  BenchApp app;
};

TEST(BenchSettings, CountAndIdleFlag) {
  // Only plain digits, with an optional leading plus, are read. A sign alone, spaces, words,
  // negatives and values past UINT64_MAX all give the default of 30, while UINT64_MAX itself is
  // kept.
  const std::pair<const char*, uint64_t> counts[] = {
      {"5", 5},
      {"25", 25},
      {"0", 0},
      {"+7", 7},
      {"-1", 30},
      {"abc", 30},
      {"", 30},
      {"+", 30},
      {" 5", 30},
      {"5 ", 30},
      {"show", 30},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 30},
  };
  for (const auto& [text, count] : counts) EXPECT_EQ(bench::count_of(text), count) << text;

  EXPECT_TRUE(bench::idle_hidden("1"));
  // Idle mode needs the exact text 1, and a missing variable means off.
  for (const char* value : {"true", "01", "yes", "", "1 "}) EXPECT_FALSE(bench::idle_hidden(value));
  EXPECT_FALSE(bench::idle_hidden(nullptr));
}

TEST(BenchStats, SortedSamplesAndQuantilesAtRoundedIndexes) {
  // Samples are sorted first. For three samples the median index is 0.5×2 = 1, giving 2.0; p90 is
  // 0.9×2 = 1.8, which rounds to 2 and gives 3.0.
  EXPECT_EQ(
      bench::stats({3.0, 1.0, 2.0}).dump(),
      R"({"maxMs":3.0,"medianMs":2.0,"minMs":1.0,"p90Ms":3.0,"runs":3,"samples":[1.0,2.0,3.0]})");
  EXPECT_EQ(
      bench::stats({4.5, 1.25}).dump(),  // 0.5 rounds up to index 1
      R"({"maxMs":4.5,"medianMs":4.5,"minMs":1.25,"p90Ms":4.5,"runs":2,"samples":[1.25,4.5]})");

  std::vector<double> thirty;
  // Thirty samples run from 30 down to 1. The median index 0.5×29 = 14.5 rounds to 15, giving 16;
  // the p90 index 0.9×29 = 26.1 rounds to 26, giving 27.
  for (int i = 30; i >= 1; --i) thirty.push_back(i);
  const nlohmann::json s = bench::stats(thirty);
  EXPECT_EQ(s["medianMs"], 16.0);  // index 15
  EXPECT_EQ(s["p90Ms"], 27.0);     // index 26
  EXPECT_EQ(s["runs"], 30u);
}

TEST(BenchStats, NoRunsGiveNullsAndTheExactReport) {
  EXPECT_EQ(bench::report({}, false, {}).dump(), kZeroRuns);
}

TEST_F(BenchRun, ZeroRunsPrintTheEmptyReportAndExit) {
  const auto out = tmp.path() / "report.json";
  env.set("PELMORA_TRAY_BENCH_OUT", out.string());
  // Standard output gets the compact report and a line feed, and the app is told to exit with 0
  // without opening any window.
  EXPECT_EQ(run("0"), std::string(kZeroRuns) + "\n");
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});
  EXPECT_TRUE(app.created.empty());
  // The file holds the same report, pretty, without a final line feed.
  EXPECT_EQ(test_support::read_text(out), nlohmann::json::parse(kZeroRuns).dump(2));
}

TEST_F(BenchRun, AReportFileThatCannotBeWrittenStillPrints) {
  const auto out = tmp.path() / "missing" / "report.json";
  env.set("PELMORA_TRAY_BENCH_OUT", out.string());
  env.set("PELMORA_TRAY_BENCH_IDLE", "1");
  const auto report = nlohmann::json::parse(run("0"));
  EXPECT_EQ(report["idleHidden"], true);
  // The missing parent directory is not created, and the failed write stops neither the printed
  // report nor the exit.
  EXPECT_FALSE(std::filesystem::exists(out.parent_path()));
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});
}

TEST_F(BenchRun, ColdRoundsCreateAFreshPopupEachAndDestroyIt) {
  const auto report = nlohmann::json::parse(run("2"));
  EXPECT_EQ(report["createdPerOpen"]["runs"], 2u);
  EXPECT_EQ(report["prewarmed"]["runs"], 0u);  // no popup window to show
  // Each cold round creates a hidden, undecorated, always-on-top popup with a numbered label and
  // the bench and cold flags in its init script, then destroys it.
  EXPECT_EQ(labels(), (std::vector<std::string>{"tray-cold-0", "tray-cold-1"}));
  const shell::WindowDefinition& d = app.created.front();
  EXPECT_EQ(d.url, "__tray/index.html");
  EXPECT_EQ(std::make_pair(d.width, d.height), std::make_pair(340.0, 440.0));
  EXPECT_FALSE(d.visible);
  EXPECT_FALSE(d.decorations);
  EXPECT_TRUE(d.always_on_top);
  EXPECT_TRUE(d.skip_taskbar);
  EXPECT_EQ(d.init_scripts,
            (std::vector<std::string>{
                "window.__PELMORA_TRAY_BENCH__=true;window.__PELMORA_TRAY_COLD__=true;"}));
  for (const char* destroyed : {"tray-cold-0:destroy", "tray-cold-1:destroy"})
    EXPECT_NE(std::find(app.log.begin(), app.log.end(), destroyed), app.log.end()) << destroyed;
  EXPECT_EQ(app.exit_codes, std::vector<int>{0});
}

TEST_F(BenchRun, PrewarmedRoundsShowThePopupAndColdRoundsStopAtTen) {
  app.popup = std::make_shared<PaintingWindow>("tray-menu", &app);
  const auto report = nlohmann::json::parse(run("12"));
  EXPECT_EQ(report["prewarmed"]["runs"], 12u);
  // Twelve requested rounds give twelve prewarmed samples but only ten cold ones, labelled 0 to 9.
  EXPECT_EQ(report["createdPerOpen"]["runs"], 10u);
  EXPECT_EQ(app.created.size(), 10u);
  EXPECT_EQ(app.created.back().label, "tray-cold-9");
}

TEST_F(BenchRun, AColdPageThatNeverPaintsAddsNoSample) {
  app.cold_pages_paint = false;
  const auto report = nlohmann::json::parse(run("3"));
  EXPECT_EQ(report["createdPerOpen"]["runs"], 0u);
  EXPECT_EQ(app.created.size(), 3u);
  // A page that never paints is still destroyed, the last one included.
  EXPECT_NE(std::find(app.log.begin(), app.log.end(), "tray-cold-2:destroy"), app.log.end());
}

TEST_F(BenchRun, ShowModeFillsTheStatusOpensTheViewAndKeepsRunning) {
  shell::Monitor monitor;
  // In the expected rectangle, 1572 = 1920 − 340 − 8 and 592 = 1040 − 440 − 8, so the 340 by 440
  // popup sits 8 pixels inside the lower right corner of the work area, not of the full bounds.
  monitor.bounds = {{0, 0}, {1920, 1080}};
  monitor.work_area = {{0, 0}, {1920, 1040}};
  app.monitor_list = {monitor};
  app.primary_index = 0;
  app.popup = std::make_shared<PaintingWindow>("tray-menu", &app);
  ::testing::internal::CaptureStderr();
  // Show mode prints nothing on standard output and never exits; its placement line goes to
  // stderr.
  EXPECT_EQ(run("show-notice"), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tray icon None, placed at Some((1572, 592, 340, 440))\n");
  EXPECT_TRUE(app.exit_codes.empty());
  const auto& state = app.state<tray_menu::TrayMenu>().state;
  ASSERT_TRUE(state.status);
  EXPECT_EQ((*state.status)["coins"], 12480);
  EXPECT_EQ(state.view, "notice");
  // The popup got the new state, then the notice view.
  auto evals = std::count_if(app.log.begin(), app.log.end(), [](const std::string& line) {
    return line.starts_with("tray-menu:eval window.__trayState&&window.__trayState(");
  });
  // Exactly one state push reaches the popup before the notice view is shown.
  EXPECT_EQ(evals, 1);
  EXPECT_NE(std::find(app.log.begin(), app.log.end(),
                      "tray-menu:eval window.__trayShow&&window.__trayShow(\"notice\")"),
            app.log.end());
}

TEST_F(BenchRun, ShowModeWithoutAMonitorOpensNothing) {
  ::testing::internal::CaptureStderr();
  // With no monitor there is no placement and no view is set.
  run("show-");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tray icon None, placed at None\n");
  EXPECT_TRUE(app.exit_codes.empty());
  EXPECT_FALSE(app.state<tray_menu::TrayMenu>().state.view);
}

TEST(BenchShowLine, AnchorAndRectangleInDebugForm) {
  // The anchor prints in a debug form with every number as a float, so 1700 becomes 1700.0.
  EXPECT_EQ(bench::show_line(tray_menu::Anchor{1700, 1050.5, 24, 24}, std::nullopt),
            "tray icon Some(Anchor { x: 1700.0, y: 1050.5, w: 24.0, h: 24.0 }), placed at None");
}

TEST(BenchDemoStatus, NotesAtFixedOffsetsWithSortedKeys) {
  // With now at 100000000 ms, the four notes sit 240000, 2280000, 10800000 and 93600000 ms
  // earlier, newest first.
  const nlohmann::json status = bench::demo_status(100000000);
  EXPECT_EQ(status["latest"][0].dump(),
            R"({"at":99760000,"detail":"Feed her before her mood drops.","icon":"feed",)"
            R"("id":"care:1","read":false,"title":"Bubbles is hungry"})");
  std::vector<uint64_t> at;
  for (const auto& note : status["latest"]) at.push_back(note["at"]);
  EXPECT_EQ(at, (std::vector<uint64_t>{99760000, 97720000, 89200000, 6400000}));
  EXPECT_FALSE(status["latest"][1].contains("detail"));
  EXPECT_TRUE(status["latest"][1]["title"].get<std::string>().starts_with("A gift from @"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : status.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"coins", "hungry", "latest", "muted", "order",
                                            "partyEndsAt", "pausedUntil", "place", "unread"}));
  // The oldest note, 93600000 ms before 0, is expected as 0 rather than as a value wrapped below
  // zero.
  EXPECT_EQ(bench::demo_status(0)["latest"][3]["at"], 0u);  // a clock before 1970 reads 0
}

TEST(BenchSignals, OnlyTheNewestChannelGetsMessages) {
  bench::signal(bench::Signal::Painted);  // before anyone listens: lost
  bench::Receiver old = bench::listen(bench::Signal::Painted);
  // Listening again replaces the earlier receiver, so old never sees the two signals that follow.
  bench::Receiver current = bench::listen(bench::Signal::Painted);
  EXPECT_FALSE(current.wait(bench::Millis(0)));
  bench::signal(bench::Signal::Painted);
  bench::signal(bench::Signal::Painted);
  EXPECT_FALSE(old.wait(bench::Millis(0)));
  EXPECT_TRUE(current.wait(bench::Millis(0)));
  // One wait consumes a signal, and drain clears whatever is left so the next wait finds nothing.
  current.drain();
  EXPECT_FALSE(current.wait(bench::Millis(0)));
  bench::signal(bench::Signal::Ready);  // the other slot
  EXPECT_FALSE(current.wait(bench::Millis(0)));
}

TEST(BenchShow, OnlyBenchPopupsInBenchMode) {
  struct Case {
    const char* env;  // nullptr: unset
    const char* label;
    bool shown;
  } cases[] = {
      {"", "tray-cold-1", true},
      {"5", "tray-cold-abc", true},
      {nullptr, "tray-cold-1", false},
      {"", "tray-cold-", true},
      {"", "tray-cold", false},
      {"", "tray-menu", false},
      {"", "main", false},
      {"\xff", "tray-cold-1", false},
      {"\xed\xa0\x80", "tray-cold-1", false},  // an encoded surrogate is not valid text
      {"\xc0\xaf", "tray-cold-1", false},      // nor is an overlong form
  };
  ScopedEnv env;
  for (const auto& c : cases) {
    // Any variable value that is valid text enables bench mode, even an empty one. The label must
    // then start with tray-cold-, followed by anything or nothing.
    env.set("PELMORA_TRAY_BENCH", c.env ? std::optional<std::string>(c.env) : std::nullopt);
    TrayApp app;
    auto w = app.add_window(c.label);
    auto result = tray_menu::bench::pelmora_tray_bench_show(*w);
    EXPECT_EQ(bool(result), c.shown) << c.label;
    if (!result) {
      EXPECT_EQ(result.error(), "bench only");
    }
    // A shown popup leaves two log entries, and a refused one leaves the window untouched.
    EXPECT_EQ(app.log.size(), c.shown ? 2u : 0u) << c.label;
  }
}
}  // namespace
