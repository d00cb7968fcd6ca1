/*
 * Tests how link URLs map to window events and how those events are delivered. link_event picks an
 * event for one parsed URL. handle_links parses a JSON array of links and, for each accepted one,
 * broadcasts the tray-shown event and then sends the link's event to main. handle_second_start
 * does the same for links in a new argument list and then sends any maintenance mode. FakeApp
 * keeps every emit in order, and trace turns them into strings.
 */
#include "core/links.hpp"

#include <gtest/gtest.h>

#include "shell/plugins/deep_link.hpp"
#include "support/fake_app.hpp"

namespace {
using shell::testing::FakeApp;

// Forty 'A' plus three more URL-safe characters give the 43-character value the hand-off rule
// accepts; kQuery pairs it as state with 43 'z' as ticket.
const std::string k43 = std::string(40, 'A') + "-_9";
const std::string kQuery = "state=" + k43 + "&ticket=" + std::string(43, 'z');

TEST(LinkEvent, FirstAcceptingRuleNamesTheEvent) {
  struct Case {
    std::string link;
    std::optional<std::string_view> event;
  } cases[] = {
      {"pelmora://discord?" + kQuery, "pelmora-discord-oauth"},
      {"pelmora://discord/?ticket=" + std::string(43, 'z') + "&state=" + k43,
       "pelmora-discord-oauth"},
      {"PELMORA://discord?" + kQuery, "pelmora-discord-oauth"},
      {"pelmora://auth?" + kQuery, "pelmora-auth-handoff"},
      {"pelmora://auth?state=%41" + std::string(42, 'a') + "&&ticket=" + k43,
       "pelmora-auth-handoff"},
      // A hand-off host that fails the rule has no play fallback.
      {"pelmora://discord?" + kQuery + "&x=1", std::nullopt},
      {"pelmora://DISCORD?" + kQuery, std::nullopt},
      {"pelmora://discord/a?" + kQuery, std::nullopt},
      {"pelmora://discord:9?" + kQuery, std::nullopt},
      {"pelmora://u@discord?" + kQuery, std::nullopt},
      {"pelmora://discord?" + kQuery + "#", std::nullopt},
      {"pelmora://auth?state=" + std::string(42, 'a') + "~&ticket=" + k43, std::nullopt},
      {"pelmora://auth?" + kQuery + "&state=" + k43, std::nullopt},
      {"pelmora://play", "pelmora-care-open"},
      {"pelmora://play/tank?x=1#f", "pelmora-care-open"},
      {"pelmora://u:p@play:1/a/b", "pelmora-care-open"},
      {"pelmora://PLAY/tank", std::nullopt},
      {"pelmora:play", std::nullopt},
      {"https://play/tank", std::nullopt},
      {"other://play/tank", std::nullopt},
  };
  // Reading the cases: the scheme matches in any case, but the host must be lowercase. A hand-off
  // host needs exactly one state and one ticket in either order, allows an optional trailing
  // slash, and refuses any extra or repeated parameter, path, port, user info or fragment. A
  // percent escape counts as one character, and an empty '&&' segment is skipped. The play host
  // takes any path, query, fragment, port or user info, and a link without '//' is refused.
  for (const auto& c : cases) {
    auto url = common::Url::parse(c.link);
    ASSERT_TRUE(url) << c.link;
    EXPECT_EQ(core::link_event(*url), c.event) << c.link;
  }
}

// What reached the windows, in order: "event>target" ("*" for every window) and the payload.
std::vector<std::string> trace(const FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& e : app.emitted)
    out.push_back(e.event + ">" + e.target.value_or("*") + " " + e.payload.dump());
  return out;
}

TEST(HandleLinks, EachAcceptedLinkShowsMainThenGoesToMainOnly) {
  struct Case {
    const char* name;
    std::string payload;
    std::vector<std::string> trace;
  } cases[] = {
      {"two links, two events",
       R"(["PELMORA://play/tank?x=1","pelmora://auth?)" + kQuery + R"("])",
       {"pelmora-tray-shown>* null", R"(pelmora-care-open>main "pelmora://play/tank?x=1")",
        "pelmora-tray-shown>* null",
        R"(pelmora-auth-handoff>main "pelmora://auth?)" + kQuery + "\""}},
      {"a link no rule accepts is dropped alone",
       R"(["pelmora://elsewhere","pelmora://play"])",
       {"pelmora-tray-shown>* null", R"(pelmora-care-open>main "pelmora://play")"}},
      {"one malformed link drops the whole event", R"(["pelmora://play/a","http://[::1"])", {}},
      {"one element that is not a text", R"(["pelmora://play/a",1])", {}},
      {"not an array", R"("pelmora://play/a")", {}},
      {"not JSON", "[\"pelmora://play/a\"", {}},
      {"empty array", "[]", {}},
  };
  // Invalid JSON, a non-array, a non-text element or any element that does not parse as a URL
  // drops the whole payload. Only a parsed link that no rule accepts is dropped alone, and an
  // accepted link is forwarded exactly as given.
  for (const auto& c : cases) {
    FakeApp app;
    app.add_window("main");
    core::handle_links(app, c.payload);
    EXPECT_EQ(trace(app), c.trace) << c.name;
  }
}

TEST(HandleLinks, WithoutMainNothingIsShownAndNothingArrives) {
  FakeApp app;
  app.add_window("tray-menu");
  // With no window labelled main, even the tray-shown broadcast is skipped.
  core::handle_links(app, R"(["pelmora://play/a"])");
  EXPECT_TRUE(app.fake_window("tray-menu")->emitted.empty());
}

struct SecondStart : testing::Test {
  FakeApp app;
  std::shared_ptr<shell::testing::FakeWindow> main;
  SecondStart() {
    // The deep-link plugin reads its scheme list from these settings, and the arguments hold a
    // link that the first launch started with.
    app.ctx.plugin_settings = {{"deep-link", {{"desktop", {{"schemes", {"pelmora"}}}}}}};
    app.arguments = {"pelmora", "pelmora://play/cold"};
    main = app.add_window("main");
  }
  void with_link_plugin() {
    ASSERT_TRUE(shell::deep_link::plugin().setup(app));
    core::listen_for_links(app);
  }
};

TEST_F(SecondStart, LinksThenShownThenMaintenance) {
  with_link_plugin();
  EXPECT_TRUE(app.emitted.empty()) << "the first launch's own link is kept, not sent";
  main->visible = false;
  main->minimized = true;
  // The hidden, minimized main ends up shown, restored and focused. The link goes out first, and a
  // second tray-shown comes before the maintenance event.
  core::handle_second_start(app, {"/usr/bin/pelmora", "--repair", "pelmora://play/tank?x=1"},
                            "/home");
  EXPECT_EQ(trace(app), (std::vector<std::string>{
                            "pelmora-tray-shown>* null",
                            R"(pelmora-care-open>main "pelmora://play/tank?x=1")",
                            "pelmora-tray-shown>* null",
                            R"(pelmora-maintenance>main "repair")",
                        }));
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->focused);
}

TEST_F(SecondStart, NothingButTheProgramOnlyShowsMain) {
  with_link_plugin();
  core::handle_second_start(app, {"/usr/bin/pelmora"}, "/");
  EXPECT_EQ(trace(app), std::vector<std::string>{"pelmora-tray-shown>* null"});
}

// Without the plugin set up, link arguments produce no event, yet main is still shown and the
// maintenance flag still goes out.
TEST_F(SecondStart, WithoutTheLinkPluginLinksAreSkippedAndTheRestRuns) {
  core::handle_second_start(app, {"/usr/bin/pelmora", "pelmora://play/a", "--uninstall"}, "/");
  EXPECT_EQ(trace(app), (std::vector<std::string>{"pelmora-tray-shown>* null",
                                                  R"(pelmora-maintenance>main "uninstall")"}));
}
}  // namespace
