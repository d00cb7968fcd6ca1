#include <sys/stat.h>

#include "tray/icon_files.hpp"
#include "tray_fixture.hpp"

namespace {
using Strings = std::vector<std::string>;

class TrayIconTest : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    host = std::make_shared<FakeTrayHost>();
    app.manage<shell::TrayHost>(host);
  }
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
  EXPECT_EQ(ids, (Strings{"play", "", "open:aquarium", "open:open-water", "open:quests", "",
                          "open:updates", "quit"}));
}

TEST_F(TrayIconTest, IconFileSuitsThePrimaryScaleAndLivesInAPrivateDirectory) {
  app.monitor_list = {shell::Monitor{"m", {{0, 0}, {3840, 2160}}, {{0, 0}, {3840, 2160}}, 2}};
  app.primary_index = 0;
  ASSERT_TRUE(tray::init(app));
  const auto& path = icon().options.icon;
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
  tray::MOVED = true;
  icon().click("quit");
  EXPECT_EQ(log(), (Log{"exit 0"}));
  EXPECT_EQ(prefs_on_disk()->window, (prefs::SavedWindow{100, 50, 1280, 720, false}));
}

TEST_F(TrayIconTest, MenuIdsWithoutATargetDoNothing) {
  for (const char* id : {"open:", "open", "open:x", "", "Play"}) tray::handle_tray_menu(app, id);
  EXPECT_TRUE(log().empty());
  EXPECT_FALSE(state().pending_open);
}

TEST_F(TrayIconTest, RelabelUsesTheStoredLabels) {
  tray::relabel(app);  // before the icon exists: built and dropped
  ASSERT_TRUE(tray::init(app));
  state().labels = nlohmann::json::parse(
      R"({"locale":"fr","labels":{"play":"Jouer","quit":"","quests":7,"openWater":null}})");
  tray::relabel(app);
  EXPECT_EQ(icon().texts(), (Strings{"Jouer", "---", "My aquarium", "Open Water", "Quests", "---",
                                     "Check for updates", ""}));
  icon().fail_set_menu = true;
  tray::relabel(app);  // an error is ignored
}

TEST_F(TrayIconTest, InitAttachesTheCloseHandler) {
  ASSERT_TRUE(tray::init(app));
  EXPECT_TRUE(main->fire(shell::WindowEvent::Kind::CloseRequested));
  EXPECT_FALSE(main->visible);
}

TEST_F(TrayIconTest, FailedInitLeavesNoHandler) {
  host->fail_create = true;
  auto result = tray::init(app);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no tray");
  EXPECT_FALSE(main->fire(shell::WindowEvent::Kind::CloseRequested));
  EXPECT_TRUE(main->visible);
}

TEST_F(TrayIconTest, InitWithoutATrayHostFails) {
  TrayApp bare;
  bare.manage(std::make_shared<tray_menu::TrayMenu>());
  EXPECT_FALSE(tray::init(bare));
}

TEST_F(TrayIconTest, AnchorOfUsesThePrimaryScale) {
  tray_menu::IconRect logical{10, 20, true, 12, 12, true};
  EXPECT_EQ(tray::anchor_of(app, logical), (tray_menu::Anchor{10, 20, 12, 12}));
  app.monitor_list = {shell::Monitor{"m", {{0, 0}, {3840, 2160}}, {{0, 0}, {3840, 2160}}, 2}};
  app.primary_index = 0;
  EXPECT_EQ(tray::anchor_of(app, logical), (tray_menu::Anchor{20, 40, 24, 24}));
  EXPECT_FALSE(tray::icon_anchor(app));
}
}  // namespace
