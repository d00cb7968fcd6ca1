/*
 * Tests the tray command handlers that web windows call. It checks which window label may call
 * each handler, how settings, labels and status records are checked and stored, and which actions
 * run and what they log. It also checks how reported layout heights are kept and move a shown
 * popup, and how a pending open target is taken. Each test starts from the TrayTest fixture with a
 * main window, adding a tray-menu window where needed.
 */
#include "tray/tray_commands.hpp"

#include <cmath>
#include <limits>

#include "tray_fixture.hpp"

namespace {
using nlohmann::json;
using namespace tray_menu;

class TrayCommandsTest : public TrayTest {
 protected:
  // Turns a result into "ok" or its error text, so a whole matrix of outcomes compares as strings.
  std::string error_of(const common::Result<json>& r) { return r ? "ok" : r.error(); }
};

TEST_F(TrayCommandsTest, CallerMatrix) {
  app.add_window("tray-menu");
  struct Case {
    const char* label;
    std::string settings, labels, status, action, layout;
  } cases[] = {
      {"main", "ok", "ok", "ok", "only the tray menu", "only the tray menu"},
      {"tray-menu", "ok", "only the game window", "only the game window", "ok", "ok"},
      {"other", "not from this window", "only the game window", "only the game window",
       "only the tray menu", "only the tray menu"},
      {"Main", "not from this window", "only the game window", "only the game window",
       "only the tray menu", "only the tray menu"},
  };
  // Settings answer both windows, labels and status answer only main, and action and layout answer
  // only tray-menu; labels are matched exactly, so "Main" is refused like any other window.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(pelmora_tray_settings(app, c.label, std::nullopt, std::nullopt)), c.settings)
        << c.label;
    EXPECT_EQ(error_of(pelmora_tray_labels(app, c.label, "fr", json::object())), c.labels)
        << c.label;
    EXPECT_EQ(error_of(pelmora_tray_status(app, c.label, json::object())), c.status) << c.label;
    EXPECT_EQ(error_of(pelmora_tray_action(app, c.label, "hide", std::nullopt)), c.action)
        << c.label;
    EXPECT_EQ(error_of(pelmora_tray_layout(app, c.label, 100, 100)), c.layout) << c.label;
  }
}

TEST_F(TrayCommandsTest, SettingsReadsOrChanges) {
  // A key with no value reads the current setting, here the default true, and logs nothing.
  auto read = pelmora_tray_settings(app, "main", "closeToTray", std::nullopt);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["closeToTray"], true);
  EXPECT_TRUE(log().empty()) << "a key without a value changes nothing";
  auto changed = pelmora_tray_settings(app, "tray-menu", "closeToTray", false);
  ASSERT_TRUE(changed);
  EXPECT_EQ((*changed)["closeToTray"], false);
  EXPECT_EQ(error_of(pelmora_tray_settings(app, "main", "volume", true)), "unknown setting volume");
}

// A labels record of exactly `bytes` compact bytes, mostly two-byte letters.
json labels_of_size(size_t bytes, size_t& wrapper) {
  // The probe holds an empty text under the same keys, so its compact size is the overhead around
  // the text, and bytes minus that overhead is the text length needed.
  json probe = {{"labels", {{"t", ""}}}, {"locale", "fr"}};
  wrapper = compact(probe).size();
  // The text is filled with two-byte é pairs and then single a's, so the total is exact in bytes
  // while the character count is smaller.
  size_t text = bytes - wrapper;
  std::string s;
  while (s.size() + 2 <= text) s += "\xC3\xA9";  // é
  while (s.size() < text) s += "a";
  return {{"t", s}};
}

TEST_F(TrayCommandsTest, LabelsLimitCountsBytesOfCompactJson) {
  size_t wrapper;
  auto at_limit = labels_of_size(32768, wrapper);
  auto over = labels_of_size(32769, wrapper);
  // The limit is 32768 bytes of the compact stored record, locale included; one byte more is
  // refused and leaves the stored labels as they were.
  EXPECT_EQ(error_of(pelmora_tray_labels(app, "main", "fr", at_limit)), "ok");
  EXPECT_EQ(compact(*state().labels).size(), 32768u);
  EXPECT_EQ(error_of(pelmora_tray_labels(app, "main", "fr", over)), "labels too large");
  EXPECT_EQ((*state().labels)["labels"], at_limit) << "a refused record changes nothing";
}

TEST_F(TrayCommandsTest, LabelsAndStatusMustBeObjects) {
  for (const json& v : {json::array(), json("x"), json(nullptr), json(3)}) {
    // Non-object values are refused with the same too-large error as oversized ones.
    EXPECT_EQ(error_of(pelmora_tray_labels(app, "main", "fr", v)), "labels too large");
    EXPECT_EQ(error_of(pelmora_tray_status(app, "main", v)), "status too large");
  }
  EXPECT_FALSE(state().labels);
  EXPECT_FALSE(state().status);
}

TEST_F(TrayCommandsTest, StatusLimit) {
  json probe = {{"s", ""}};
  size_t wrapper = compact(probe).size();
  // 32768 minus the overhead minus 2 a's, plus one two-byte é, makes the record exactly 32768
  // bytes; the extra a in the next call makes it 32769.
  std::string text(32768 - wrapper - 2, 'a');
  text += "\xC3\xA9";
  EXPECT_EQ(error_of(pelmora_tray_status(app, "main", {{"s", text}})), "ok");
  EXPECT_EQ(error_of(pelmora_tray_status(app, "main", {{"s", text + "a"}})), "status too large");
  EXPECT_EQ((*state().status)["s"], text);
}

TEST_F(TrayCommandsTest, SameLabelsPushOnceSameStatusPushesTwice) {
  app.add_window("tray-menu");
  json labels = {{"play", "Jouer"}, {"quit", "Quitter"}};
  json reordered = json::parse(R"({"quit":"Quitter","play":"Jouer"})");
  ASSERT_TRUE(pelmora_tray_labels(app, "main", "fr", labels));
  ASSERT_TRUE(pelmora_tray_labels(app, "main", "fr", reordered));
  // Equal labels, even with keys in another order, do not bump rev, while another locale does;
  // status bumps rev on every call, so two equal statuses take rev from 2 to 4.
  EXPECT_EQ(state().rev, 1u);
  ASSERT_TRUE(pelmora_tray_labels(app, "main", "de", labels));
  EXPECT_EQ(state().rev, 2u) << "another locale is a change";
  ASSERT_TRUE(pelmora_tray_status(app, "main", {{"fish", 2}}));
  ASSERT_TRUE(pelmora_tray_status(app, "main", {{"fish", 2}}));
  EXPECT_EQ(state().rev, 4u);
}

TEST_F(TrayCommandsTest, ChangedLabelsRelabelTheTray) {
  auto host = std::make_shared<FakeTrayHost>();
  app.manage<shell::TrayHost>(host);
  ASSERT_TRUE(tray::init(app));
  ASSERT_TRUE(pelmora_tray_labels(app, "main", "fr", {{"play", "Jouer"}}));
  // Storing changed labels rebuilds the tray menu, so the first entry shows the new play text.
  EXPECT_EQ(host->icons.at("pelmora")->texts().front(), "Jouer");
}

TEST_F(TrayCommandsTest, Actions) {
  struct Case {
    const char* action;
    std::string reply;
    Log log;
  } cases[] = {
      {"hide", "null", {}},
      {"play",
       "null",
       {"main:show", "main:unminimize", "main:set_focus", "emit pelmora-tray-shown null"}},
      {"open:quests",
       "null",
       {"main:show", "main:unminimize", "main:set_focus", "emit pelmora-tray-shown null",
        "emit_to main pelmora-tray-open \"quests\""}},
      {"open:notifications",
       "null",
       {"main:show", "main:unminimize", "main:set_focus", "emit pelmora-tray-shown null",
        "emit_to main pelmora-tray-open \"notifications\""}},
      {"open:settings", "unknown tray action open:settings", {}},
      {"open:", "unknown tray action open:", {}},
      {"Hide", "unknown tray action Hide", {}},
      {"OPEN:quests", "unknown tray action OPEN:quests", {}},
      {"quit", "null", {"exit 0"}},
  };
  for (const auto& c : cases) {
    log().clear();
    // Each action runs from the tray-menu window. Play and the open targets show and focus main
    // before any emit, and unknown or differently cased actions are refused with no effect.
    auto r = pelmora_tray_action(app, "tray-menu", c.action, std::nullopt);
    EXPECT_EQ(r ? r->dump() : r.error(), c.reply) << c.action;
    EXPECT_EQ(log(), c.log) << c.action;
  }
}

TEST_F(TrayCommandsTest, SettingActionsDefaultToFalse) {
  // Turning launchAtLogin on first makes the next step observable: the action without a value sets
  // it to false, and no autostart entry file remains.
  ASSERT_TRUE(tray_menu::set_setting(app, "launchAtLogin", true));
  auto r = pelmora_tray_action(app, "tray-menu", "launchAtLogin", std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["launchAtLogin"], false);
  EXPECT_FALSE(std::filesystem::exists(entry_file()));
  r = pelmora_tray_action(app, "tray-menu", "closeToTray", std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["closeToTray"], false);
}

TEST(LayoutHeight, Rule) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double reported;
    std::optional<double> stored;
  } cases[] = {
      {40, std::nullopt},  {2000, std::nullopt}, {40.2, 41},           {1999.5, 2000},
      {300, 300},          {inf, std::nullopt},  {-inf, std::nullopt}, {std::nan(""), std::nullopt},
      {-100, std::nullopt}};
  // Only finite heights strictly between 40 and 2000 are kept, rounded up, so 40.2 gives 41 and
  // 1999.5 gives 2000; exactly 40, exactly 2000, negatives and NaN give none.
  for (const auto& c : cases) EXPECT_EQ(layout_height(c.reported), c.stored) << c.reported;
}

TEST_F(TrayCommandsTest, LayoutStoresHeightsAndReplacesAShownPopup) {
  auto popup = app.add_window("tray-menu");
  // The menu height 300 is kept, while the notice height 20 is below the range and leaves
  // notice_height at 0.
  ASSERT_TRUE(pelmora_tray_layout(app, "tray-menu", 300, 20));
  EXPECT_EQ(state().menu_height, 300);
  EXPECT_EQ(state().notice_height, 0) << "one height kept, the other ignored";
  EXPECT_TRUE(log().empty()) << "no view shown: only the heights";

  app.monitor_list = {shell::Monitor{"m", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1}};
  state().view = "menu";
  state().anchor = tray_menu::Anchor{1800, 1050, 24, 24};
  state().last_rect = tray_menu::Rect{1572, 592, 340, 440};
  // With the menu shown, the new height 301 re-places the popup at 1040 - 8 - 301 = 731, and the
  // log shows the position, the size, then the position again.
  ASSERT_TRUE(pelmora_tray_layout(app, "tray-menu", 300.5, std::nan("")));
  EXPECT_EQ(state().last_rect, (tray_menu::Rect{1572, 731, 340, 301}));
  EXPECT_EQ(log(), (Log{"tray-menu:set_position 1572,731", "tray-menu:set_size 340x301",
                        "tray-menu:set_position 1572,731"}));
}

TEST_F(TrayCommandsTest, TakeOpen) {
  tray_menu::open_target(app, "quests");
  tray_menu::open_target(app, "aquarium");
  // The second open_target replaced quests; only main may take the target, and taking it clears
  // it.
  EXPECT_EQ(pelmora_tray_take_open(app, "tray-menu"), nullptr);
  EXPECT_EQ(pelmora_tray_take_open(app, "main"), "aquarium");
  EXPECT_EQ(pelmora_tray_take_open(app, "main"), nullptr);
}
}  // namespace
