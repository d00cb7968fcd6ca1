/*
 * Tests the tray icon. init() builds it through the fake tray host with a fixed fallback menu,
 * writes a PNG sized for the primary monitor's scale and attaches a close handler to main. Menu
 * clicks show main, emit open targets or exit, relabel() replaces menu texts from the stored
 * labels, and click events toggle the popup. The popup is anchored at the icon or the cursor, or
 * stays closed when neither is known. TrayClickTest adds a full HD monitor and the popup window
 * first, so placement has a screen to use.
 */
#include <sys/stat.h>

#include "tray/icon_files.hpp"
#include "tray_fixture.hpp"

namespace {
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class TrayIconTest : public TrayTest {
 protected:
  // The host is managed before any test calls init(), which fails without one.
  void SetUp() override {
    TrayTest::SetUp();
    host = std::make_shared<FakeTrayHost>();
    app.manage<shell::TrayHost>(host);
  }
  // The icon is stored under the id pelmora, and at() throws if init has not created it.
  FakeTrayIcon& icon() { return *host->icons.at("pelmora"); }
  std::shared_ptr<FakeTrayHost> host;
};

const Strings kFallbackMenu = {"Play",   "---", "My aquarium",       "Open Water",
                               "Quests", "---", "Check for updates", "Quit Pelmora"};

TEST_F(TrayIconTest, InitBuildsTheIconWithTheMenu) {
  ASSERT_TRUE(tray::init(app));
  EXPECT_EQ(icon().options.tooltip, "Pelmora");
  EXPECT_EQ(icon().texts(), kFallbackMenu);
  Strings ids;
  for (const auto& e : icon().options.menu) ids.push_back(e.id);
  // Separators have an empty id, and each open entry names its target after open:.
  EXPECT_EQ(ids, (Strings{"play", "", "open:aquarium", "open:open-water", "open:quests", "",
                          "open:updates", "quit"}));
}

TEST_F(TrayIconTest, IconFileSuitsThePrimaryScaleAndLivesInAPrivateDirectory) {
  app.monitor_list = {shell::Monitor{"m", {{0, 0}, {3840, 2160}}, {{0, 0}, {3840, 2160}}, 2}};
  app.primary_index = 0;
  ASSERT_TRUE(tray::init(app));
  const auto& path = icon().options.icon;
  // Scale 2 gives a 32-pixel icon; its file must hold exactly the embedded PNG bytes and sit in a
  // directory only its owner can read, write or enter (mode 0700).
  EXPECT_EQ(path.filename(), "pelmora-32.png");
  auto bytes = common::read_file(path);
  ASSERT_TRUE(bytes);
  auto png = tray::icon_png(32);
  EXPECT_EQ(*bytes, std::string(reinterpret_cast<const char*>(png.data()), png.size()));
  struct stat st {};
  ASSERT_EQ(stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TrayIconTest, EveryTraySizeHasAPng) {
  for (uint32_t size : {16, 20, 24, 32, 40, 48}) {
    auto png = tray::icon_png(size);
    ASSERT_GT(png.size(), 8u) << size;
    // Each size begins with the eight-byte PNG signature; 17 is not a tray size and gives no
    // bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png.data()), 8), "\x89PNG\r\n\x1a\n");
  }
  EXPECT_TRUE(tray::icon_png(17).empty());
}

TEST_F(TrayIconTest, MenuEntries) {
  ASSERT_TRUE(tray::init(app));
  main->visible = false;
  icon().click("play");
  EXPECT_EQ(log(), (Log{"main:show", "main:unminimize", "main:set_focus",
                        "emit pelmora-tray-shown null"}));
  log().clear();
  icon().click("open:updates");
  EXPECT_EQ(state().pending_open, "updates");
  EXPECT_EQ(log().back(), "emit_to main pelmora-tray-open \"updates\"");
  log().clear();
  // With MOVED set, quit saves the main window's geometry from the fixture, 100,50 at 1280x720,
  // before exiting.
  tray::MOVED = true;
  icon().click("quit");
  EXPECT_EQ(log(), (Log{"exit 0"}));
  EXPECT_EQ(prefs_on_disk()->window, (prefs::SavedWindow{100, 50, 1280, 720, false}));
}

TEST_F(TrayIconTest, MenuIdsWithoutATargetDoNothing) {
  // Ids that name no known target, or are cased differently, are ignored: nothing is logged and no
  // open target is left pending.
  for (const char* id : {"open:", "open", "open:x", "", "Play"}) tray::handle_tray_menu(app, id);
  EXPECT_TRUE(log().empty());
  EXPECT_FALSE(state().pending_open);
}

TEST_F(TrayIconTest, RelabelUsesTheStoredLabels) {
  tray::relabel(app);  // before the icon exists: built and dropped
  ASSERT_TRUE(tray::init(app));
  state().labels = nlohmann::json::parse(
      R"({"locale":"fr","labels":{"play":"Jouer","quit":"","quests":7,"openWater":null}})");
  // Only string labels replace texts: the empty quit text is used as is, while the number and the
  // null fall back to the English texts.
  tray::relabel(app);
  EXPECT_EQ(icon().texts(), (Strings{"Jouer", "---", "My aquarium", "Open Water", "Quests", "---",
                                     "Check for updates", ""}));
  icon().fail_set_menu = true;
  tray::relabel(app);  // an error is ignored
}

TEST_F(TrayIconTest, InitAttachesTheCloseHandler) {
  ASSERT_TRUE(tray::init(app));
  // fire() returns true when a handler took the event; here the close request hides main instead
  // of closing it.
  EXPECT_TRUE(main->fire(shell::WindowEvent::Kind::CloseRequested));
  EXPECT_FALSE(main->visible);
}

TEST_F(TrayIconTest, FailedInitLeavesNoHandler) {
  host->fail_create = true;
  auto result = tray::init(app);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no tray");
  // After a failed init no close handler is attached, so main stays visible.
  EXPECT_FALSE(main->fire(shell::WindowEvent::Kind::CloseRequested));
  EXPECT_TRUE(main->visible);
}

TEST_F(TrayIconTest, InitWithoutATrayHostFails) {
  TrayApp bare;
  bare.manage(std::make_shared<tray_menu::TrayMenu>());
  EXPECT_FALSE(tray::init(bare));
}

class TrayClickTest : public TrayIconTest {
 protected:
  void SetUp() override {
    TrayIconTest::SetUp();
    add_popup_on_full_hd();
  }
};

using Event = shell::TrayIconEvent;
using Kind = Event::Kind;
using Button = Event::Button;
using Press = Event::ButtonState;
constexpr shell::TrayIconRect kIconPlace{1800, 1050, false, 24, 24, false};
constexpr shell::TrayIconRect kUnknownPlace{};

TEST_F(TrayClickTest, InitRegistersTheClickHandler) {
  ASSERT_TRUE(tray::init(app));
  icon().fire(Event{Kind::Click, Button::Left, Press::Up, {}, kIconPlace});
  EXPECT_EQ(state().view, "menu");
  EXPECT_EQ(state().anchor, (tray_menu::Anchor{1800, 1050, 24, 24}));
}

TEST_F(TrayClickTest, OnlyALeftOrRightReleaseTogglesThePopup) {
  const auto now = std::chrono::steady_clock::now();
  struct Case {
    const char* name;
    Event event;
    common::Result<shell::PhysicalPosition> cursor;
    std::optional<std::chrono::milliseconds> hidden_ago;
    std::optional<tray_menu::Anchor> opened_at;  // none: the popup stays closed
  } cases[] = {
      {"left press", {Kind::Click, Button::Left, Press::Down, {}, kIconPlace}, {}, {}, {}},
      {"middle release", {Kind::Click, Button::Middle, Press::Up, {}, kIconPlace}, {}, {}, {}},
      {"double click", {Kind::DoubleClick, Button::Left, Press::Up, {}, kIconPlace}, {}, {}, {}},
      {"enter", {Kind::Enter, Button::Left, Press::Up, {}, kIconPlace}, {}, {}, {}},
      {"move", {Kind::Move, Button::Left, Press::Up, {}, kIconPlace}, {}, {}, {}},
      {"leave", {Kind::Leave, Button::Left, Press::Up, {}, kIconPlace}, {}, {}, {}},
      {"left release at the icon",
       {Kind::Click, Button::Left, Press::Up, {}, kIconPlace},
       common::fail("no cursor"),
       {},
       tray_menu::Anchor{1800, 1050, 24, 24}},
      {"right release at the icon",
       {Kind::Click, Button::Right, Press::Up, {}, kIconPlace},
       {},
       {},
       tray_menu::Anchor{1800, 1050, 24, 24}},
      {"logical icon place",
       {Kind::Click, Button::Left, Press::Up, {}, {900, 500, true, 24, 24, true}},
       {},
       {},
       tray_menu::Anchor{900, 500, 24, 24}},
      {"unknown icon place: the cursor as a 1x1 anchor",
       {Kind::Click, Button::Left, Press::Up, {5, 5}, kUnknownPlace},
       shell::PhysicalPosition{1000, 1060},
       {},
       tray_menu::Anchor{1000, 1060, 1, 1}},
      {"unknown icon place and no cursor",
       {Kind::Click, Button::Left, Press::Up, {}, kUnknownPlace},
       common::fail("no cursor"),
       {},
       {}},
      {"299 ms after a hide",
       {Kind::Click, Button::Left, Press::Up, {}, kIconPlace},
       {},
       299ms,
       {}},
      {"300 ms after a hide",
       {Kind::Click, Button::Left, Press::Up, {}, kIconPlace},
       {},
       300ms,
       tray_menu::Anchor{1800, 1050, 24, 24}},
  };
  // Only a Click release of the left or right button opens the menu. A known icon place is used as
  // the anchor; an unknown place falls back to the cursor as a 1x1 anchor, or the menu stays
  // closed when there is no cursor. A click less than 300 ms after the popup hid is ignored.
  for (const auto& c : cases) {
    // Resets the state for each row, so no anchor, view or hide time carries over from the
    // previous case.
    state() = {};
    if (c.hidden_ago) state().hidden_at = now - *c.hidden_ago;
    app.cursor = c.cursor;
    tray::handle_tray_click(app, c.event, now);
    EXPECT_EQ(state().anchor, c.opened_at) << c.name;
    EXPECT_EQ(state().view, c.opened_at ? std::optional<std::string>("menu") : std::nullopt)
        << c.name;
  }
}

TEST_F(TrayClickTest, AClickOnTheOpenMenuClosesIt) {
  const auto now = std::chrono::steady_clock::now();
  const Event click{Kind::Click, Button::Right, Press::Up, {}, kIconPlace};
  tray::handle_tray_click(app, click, now);
  // The second click, one second later, finds the menu open, hides it and records when it hid.
  tray::handle_tray_click(app, click, now + 1s);
  EXPECT_FALSE(state().view);
  EXPECT_TRUE(state().hidden_at);
}

TEST_F(TrayIconTest, IconAnchorAsksTheIconForItsPlace) {
  EXPECT_FALSE(tray::icon_anchor(app));  // no icon yet
  ASSERT_TRUE(tray::init(app));
  EXPECT_FALSE(tray::icon_anchor(app));  // the icon does not know its place
  icon().place = common::fail("no answer");
  EXPECT_FALSE(tray::icon_anchor(app));
  icon().place = kIconPlace;
  // A physical place is taken as is.
  EXPECT_EQ(tray::icon_anchor(app), (tray_menu::Anchor{1800, 1050, 24, 24}));
}

TEST_F(TrayIconTest, AnchorOfUsesThePrimaryScale) {
  tray_menu::IconRect logical{10, 20, true, 12, 12, true};
  // Without a primary monitor the scale is 1, so the logical rectangle is used unchanged; a
  // primary at scale 2 doubles it.
  EXPECT_EQ(tray::anchor_of(app, logical), (tray_menu::Anchor{10, 20, 12, 12}));
  app.monitor_list = {shell::Monitor{"m", {{0, 0}, {3840, 2160}}, {{0, 0}, {3840, 2160}}, 2}};
  app.primary_index = 0;
  EXPECT_EQ(tray::anchor_of(app, logical), (tray_menu::Anchor{20, 40, 24, 24}));
}
}  // namespace
