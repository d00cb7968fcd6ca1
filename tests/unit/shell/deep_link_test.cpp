/*
 * Tests the deep-link plugin: reading URL schemes from plugin settings, picking links out of
 * command-line arguments, and building the desktop handler entry. A fixture on a fake app also
 * covers the plugin's setup, its link events and its registration through xdg-mime. The fixture
 * points HOME, XDG_DATA_HOME and PATH into a temporary directory and clears APPIMAGE. It then runs
 * setup with a start argument list that holds one link. Registration reports through a callback
 * delivered by the GLib main context, so tests pump that context until the callback runs or a
 * timeout passes.
 */
#include "shell/plugins/deep_link.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <vector>

#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace {
using shell::testing::FakeApp;
namespace deep_link = shell::deep_link;

// One registered scheme, nested under deep-link, then desktop, then schemes.
const nlohmann::json kSettings = {{"deep-link", {{"desktop", {{"schemes", {"pelmora"}}}}}}};

// A missing section, or a desktop value that is not an object, gives no schemes rather than an
// error.
TEST(DeepLink, SchemesComeFromTheDesktopSettings) {
  EXPECT_EQ(deep_link::schemes_of(kSettings), std::vector<std::string>{"pelmora"});
  EXPECT_TRUE(deep_link::schemes_of(nlohmann::json::object()).empty());
  EXPECT_TRUE(deep_link::schemes_of({{"deep-link", {{"desktop", 1}}}}).empty());
}

// Argument 0 is skipped as the program path even though it is a link. A link must be a whole
// argument, so --locale=… doesn't count. The scheme match ignores case, the opaque form without //
// counts, leading blanks are kept, and invalid bytes pass through unchanged. A bare scheme word
// and a URL of another scheme are not links.
TEST(DeepLink, LinksAreWholeArgumentsOfARegisteredScheme) {
  const std::vector<std::string> schemes = {"pelmora"};
  const std::vector<std::string> args = {
      "pelmora://play/program-path-is-skipped",
      "--tray",
      "pelmora://play/tank?x=1",
      "PELMORA://auth?a=1",
      "pelmora:opaque",
      "https://pelmora.example/",
      " pelmora://play/with-blank-before",
      "pelmora",
      "--locale=pelmora://play",
      "pelmora://play/\xff",
  };
  EXPECT_EQ(
      deep_link::links_in(args, schemes),
      (std::vector<std::string>{"pelmora://play/tank?x=1", "PELMORA://auth?a=1", "pelmora:opaque",
                                " pelmora://play/with-blank-before", "pelmora://play/\xff"}));
  // With no registered schemes nothing is a link.
  EXPECT_TRUE(deep_link::links_in(args, {}).empty());
}

// A path with spaces is quoted and its literal % is doubled, so only the trailing %u acts as a
// field code; a plain path stays unquoted.
TEST(DeepLink, HandlerEntryQuotesTheProgramAndLeavesTheFieldCodeBare) {
  const std::vector<std::string> schemes = {"pelmora"};
  EXPECT_EQ(deep_link::handler_entry("Pelmora", "/opt/My Games/Pelmora 100%.AppImage", schemes),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Pelmora\n"
            "Exec=\"/opt/My Games/Pelmora 100%%.AppImage\" %u\nTerminal=false\n"
            "StartupNotify=false\nNoDisplay=true\nMimeType=x-scheme-handler/pelmora;\n");
  EXPECT_NE(deep_link::handler_entry("Pelmora", "/usr/bin/pelmora", schemes)
                .find("\nExec=/usr/bin/pelmora %u\n"),
            std::string::npos);
}

struct LinkPlugin : testing::Test {
  FakeApp app;
  test_support::TempDir dir;
  test_support::ScopedEnv env;
  LinkPlugin() {
    app.ctx.identifier = "io.pelmora.sh";
    app.ctx.product_name = "Pelmora";
    app.ctx.plugin_settings = kSettings;
    app.arguments = {"pelmora", "pelmora://play/cold", "--tray"};
    env.set("HOME", (dir.path() / "home").string());
    env.set("XDG_DATA_HOME", (dir.path() / "data").string());
    // Cleared so each test starts with no image path; the registration test sets its own.
    env.set("APPIMAGE", std::nullopt);
    // PATH holds only the temporary bin directory, so xdg-mime can be found only after
    // fake_xdg_mime has written it.
    env.set("PATH", (dir.path() / "bin").string());
    // Setup runs while arguments still hold the start link, so every test begins with that link
    // already recorded.
    EXPECT_TRUE(deep_link::plugin().setup(app));
  }
  // Where registration writes the handler entry: under XDG_DATA_HOME/applications, named after the
  // identifier.
  std::filesystem::path entry() const {
    return dir.path() / "data" / "applications" / "io.pelmora.sh-handler.desktop";
  }
  // A stand-in "xdg-mime" that records its arguments, one per line.
  void fake_xdg_mime(int status) {
    // The script is made executable right after writing, since PATH lookup would not run it
    // otherwise.
    test_support::write_text(dir.path() / "bin" / "xdg-mime",
                             "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                                 (dir.path() / "xdg-mime.args").string() + "\"\nexit " +
                                 std::to_string(status) + "\n");
    ::chmod((dir.path() / "bin" / "xdg-mime").c_str(), 0755);
  }
  // Registers and waits for the outcome; the main context runs the child watch.
  common::Status register_all() {
    std::optional<common::Status> outcome;
    deep_link::register_all(app, [&](common::Status s) { outcome = s; });
    // Twenty-second limit, so a callback that never comes fails the test instead of hanging it.
    const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!outcome && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
    // A timeout counts as a failed status, not as success.
    if (!outcome) return common::fail("no outcome");
    return *outcome;
  }
};

// The start link from setup is kept in Links::current and never sent to the listener. Later
// argument lists go to the listener as one JSON array string with invalid bytes replaced. A list
// without links sends nothing.
TEST_F(LinkPlugin, KeepsTheStartLinksAndReportsOnlyLaterOnes) {
  std::vector<std::string> payloads;
  deep_link::listen(app, [&](const std::string& p) { payloads.push_back(p); });
  EXPECT_EQ(app.state<deep_link::Links>().current, std::vector<std::string>{"pelmora://play/cold"});
  EXPECT_TRUE(payloads.empty());
  deep_link::handle_cli_arguments(app, std::vector<std::string>{"pelmora", "--repair"});
  EXPECT_TRUE(payloads.empty()) << "no links, no event";
  deep_link::handle_cli_arguments(
      app, std::vector<std::string>{"pelmora", "pelmora://play/a", "x", "pelmora://b\xff"});
  EXPECT_EQ(payloads,
            std::vector<std::string>{"[\"pelmora://play/a\",\"pelmora://b\xEF\xBF\xBD\"]"});
  EXPECT_TRUE(app.emitted.empty()) << "the event is internal, never a page's";
}

// With APPIMAGE set, Exec uses the image path, quoted because it holds a space, and xdg-mime is
// asked to make this entry the default for the scheme.
TEST_F(LinkPlugin, RegistrationWritesTheEntryAndMakesItTheDefault) {
  fake_xdg_mime(0);
  auto image = dir.path() / "My Games" / "Pelmora.AppImage";
  test_support::write_text(image, "x");
  env.set("APPIMAGE", image.string());
  ASSERT_TRUE(register_all());
  EXPECT_EQ(test_support::read_text(entry()),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Pelmora\nExec=\"" +
                image.string() +
                "\" %u\nTerminal=false\nStartupNotify=false\nNoDisplay=true\n"
                "MimeType=x-scheme-handler/pelmora;\n");
  EXPECT_EQ(test_support::read_text(dir.path() / "xdg-mime.args"),
            "default\nio.pelmora.sh-handler.desktop\nx-scheme-handler/pelmora\n");
}

// Each step takes away one thing registration needs. The entry file is written even though the
// xdg-mime step then fails.
TEST_F(LinkPlugin, RegistrationFailuresAreReported) {
  EXPECT_FALSE(register_all()) << "no xdg-mime at all";
  EXPECT_TRUE(std::filesystem::exists(entry()));
  fake_xdg_mime(3);
  EXPECT_FALSE(register_all()) << "xdg-mime fails";
  // With neither XDG_DATA_HOME nor HOME there is no directory for the entry.
  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  EXPECT_FALSE(register_all()) << "nowhere to write the entry";
}
// The outcome arrives from GLib's child watch: what its handler throws comes back to the handler
// as the registration's failure and goes no further.
TEST_F(LinkPlugin, WhatTheOutcomeHandlerThrowsBecomesTheFailure) {
  fake_xdg_mime(0);
  std::vector<common::Status> outcomes;
  deep_link::register_all(app, [&](common::Status s) {
    outcomes.push_back(s);
    // Throws only on success, so the second call, which carries the failure, doesn't throw again.
    if (s) throw std::runtime_error("the page is gone");
  });
  const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  // Waits for two callbacks: the success, then the failure built from the thrown message.
  while (outcomes.size() < 2 && g_get_monotonic_time() < end)
    g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(outcomes[0]);
  EXPECT_EQ(outcomes[1], common::Status(common::fail("the page is gone")));
}
}  // namespace
