/*
 * Tests the tray commands through a FakeApp that has a TrayMenu registered with manage before each
 * labels or action call. layout_height turns a reported height into an optional kept height.
 * labels is refused once its JSON form passes kMaxJsonBytes. action refuses any name it does not
 * know and records an exit only for "quit".
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/tray_commands.hpp"
#include "fake_app.hpp"
#include "tray/tray.hpp"

namespace {
using core::tray_commands::layout_height;

// Values at or past either limit, the infinities and NaN give nullopt, while values strictly
// inside are rounded up: 40.2 becomes 41, 1999.5 becomes 2000, and 300 stays 300.
TEST(TrayLayout, HeightsAreKeptStrictlyBetweenTheLimitsRoundedUp) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double reported;
    std::optional<double> kept;
  };
  const Case cases[] = {
      {40, std::nullopt},  {2000, std::nullopt}, {40.2, 41},          {1999.5, 2000},
      {inf, std::nullopt}, {-inf, std::nullopt}, {NAN, std::nullopt}, {300, 300}};
  for (const auto& c : cases) EXPECT_EQ(layout_height(c.reported), c.kept) << c.reported;
}

TEST(TrayLabels, ExactlyTheLimitIsAcceptedOneByteMoreIsRefused) {
  testing_support::FakeApp app;
  app.manage(std::make_shared<tray_menu::TrayMenu>());
  // {"labels":{"k":"<fill>"},"locale":"en"} -> 36 bytes around the fill.
  const size_t frame = nlohmann::json({{"locale", "en"}, {"labels", {{"k", ""}}}}).dump().size();
  // frame is the dump of the same object with an empty label, so fill makes the whole payload
  // exactly kMaxJsonBytes, and fill + "a" makes it one byte more.
  std::string fill(core::tray_commands::kMaxJsonBytes - frame, 'a');
  EXPECT_TRUE(core::tray_commands::labels(app, "main", "en", {{"k", fill}}));
  auto refused = core::tray_commands::labels(app, "main", "en", {{"k", fill + "a"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "labels too large");
}

TEST(TrayAction, UnknownActionsNameTheAction) {
  testing_support::FakeApp app;
  app.manage(std::make_shared<tray_menu::TrayMenu>());
  // Each name is close to a known action but differs by a target, by case, by an empty target or
  // by a trailing space, and each is refused with its exact text.
  for (const char* action : {"open:shop", "Hide", "open:", "quit "}) {
    auto reply = core::tray_commands::action(app, "tray-menu", action, std::nullopt);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), std::string("unknown tray action ") + action);
  }
  // No refused action may record an exit; only the plain "quit" records a single exit with code 0.
  EXPECT_TRUE(app.exits.empty());
  EXPECT_TRUE(core::tray_commands::action(app, "tray-menu", "quit", std::nullopt));
  EXPECT_EQ(app.exits, std::vector<int>{0});
}
}  // namespace
