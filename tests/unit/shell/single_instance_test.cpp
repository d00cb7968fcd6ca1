/*
 * Tests how a launch either hands its arguments to an instance that is already running or becomes
 * the first instance, and how the single-instance plugin reacts to each claim role. FakeClaim
 * scripts the role and records every hand-over. It also counts name requests and can refuse a
 * hand-over or free the name at a chosen request. The plugin serves launches from FakeClaim's
 * LaunchQueue once it is ready. The HandOver fixture records pauses instead of sleeping, so the
 * tests check retry timing by summing them.
 */
#include "shell/single_instance.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "common/log.hpp"
#include "support/fake_app.hpp"

namespace {
using shell::InstanceClaim;
using shell::LaterLaunch;
using shell::single_instance::hand_over_or_claim;
using shell::testing::FakeApp;
using Role = InstanceClaim::Role;

// The role changes only through claim_again, when the request count reaches free_at; hand_over
// never changes it.
class FakeClaim : public InstanceClaim {
 public:
  explicit FakeClaim(Role role) : role_(role) {}
  Role role() const override { return role_; }
  std::string problem() const override { return "no bus here"; }
  // Records the launch before refusing, so a failed hand-over still counts once. With announce set
  // it prints "handed" and the arguments on stderr, which the death test then matches.
  shell::Status hand_over(const LaterLaunch& launch) override {
    handed.push_back(launch);
    if (announce) {
      std::string line = "handed";
      for (const auto& arg : launch.args) line += " " + arg;
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (refuse) return common::fail("org.freedesktop.DBus.Error.NoReply");
    return {};
  }
  bool claim_again() override {
    ++requests;
    // Requests are counted from 1, so free_at 0 never matches and the name stays taken.
    if (requests == free_at) role_ = Role::First;
    return role_ == Role::First;
  }
  void serve(std::function<void(LaterLaunch)> deliver) override {
    served = true;
    launches.serve(std::move(deliver));
  }
  std::vector<LaterLaunch> handed;
  // What the bus claim does with launches that arrive: the same queue.
  shell::LaunchQueue launches;
  bool served = false;
  bool refuse = false;
  bool announce = false;
  int free_at = 0;  // the name request that finds the name free; 0: none does
  int requests = 0;

 private:
  Role role_;
};

struct SingleInstance : testing::Test {
  FakeApp app;
  std::vector<std::vector<std::string>> handled;
  shell::Plugin make(std::shared_ptr<FakeClaim> claim) {
    return shell::single_instance::plugin(
        claim, [this](shell::App&, const std::vector<std::string>& args, const std::string&) {
          handled.push_back(args);
        });
  }
};

struct HandOver : testing::Test {
  std::vector<std::chrono::milliseconds> pauses;
  // Records each requested pause without sleeping, so the retry window of about two seconds costs
  // no test time.
  shell::single_instance::Pause pause = [this](std::chrono::milliseconds d) {
    pauses.push_back(d);
  };
  std::chrono::milliseconds waited() const {
    std::chrono::milliseconds sum{0};
    for (auto d : pauses) sum += d;
    return sum;
  }
};

TEST_F(HandOver, HandedOverLaunchEndsWithZero) {
  FakeClaim claim(Role::Later);
  claim.announce = true;
  // A successful hand-over ends the process with code 0, so it runs in a death-test child; the
  // regex expects exactly one stderr line, with the ? escaped.
  EXPECT_EXIT((void)hand_over_or_claim(claim, {"pelmora", "pelmora://play/tank?x=1"}, pause),
              testing::ExitedWithCode(0), "^handed pelmora pelmora://play/tank\\?x=1\n$");
}

// The running instance ended on the call: the bus frees its name at once or a little later.
TEST_F(HandOver, FailedHandOverGoesOnAsFirstOnceTheNameIsFree) {
  // With free_at 1 the first request finds the name free and no pause happens; with free_at 4
  // three pauses come before the successful request, and there is still no second hand-over.
  for (int free_at : {1, 2, 4}) {
    SCOPED_TRACE(free_at);
    pauses.clear();
    FakeClaim claim(Role::Later);
    claim.refuse = true;
    claim.free_at = free_at;
    EXPECT_TRUE(hand_over_or_claim(claim, {"pelmora"}, pause));
    EXPECT_EQ(claim.role(), Role::First);
    EXPECT_EQ(claim.requests, free_at) << "no request once the name is ours";
    EXPECT_EQ(pauses.size(), static_cast<size_t>(free_at - 1)) << "the first request at once";
    EXPECT_EQ(claim.handed.size(), 1u) << "handed over once only";
  }
}

TEST_F(HandOver, NameKeptByAnotherFailsWithTheHandOverErrorWithoutTheArguments) {
  const std::vector<std::string> args = {"pelmora", "pelmora://auth?state=secret"};
  FakeClaim claim(Role::Later);
  claim.refuse = true;
  // The arguments carry a secret state value, so the error must name only the bus error and never
  // echo them.
  auto done = hand_over_or_claim(claim, args, pause);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            "the running instance did not take this launch: org.freedesktop.DBus.Error.NoReply");
  EXPECT_EQ(claim.role(), Role::Later);
  ASSERT_EQ(claim.handed.size(), 1u);
  EXPECT_EQ(claim.handed[0].args, args);
  EXPECT_FALSE(claim.handed[0].cwd.empty());
  // A few requests over about two seconds: time for the bus to free an ended owner's name,
  // without crowding it.
  EXPECT_GE(claim.requests, 3);
  EXPECT_LE(claim.requests, 10);
  EXPECT_EQ(pauses.size() + 1, static_cast<size_t>(claim.requests)) << "no pause after the last";
  EXPECT_GE(waited(), std::chrono::seconds(1));
  EXPECT_LE(waited(), std::chrono::seconds(2));
}

TEST_F(SingleInstance, LaterClaimAtBuildIsAnErrorAndHandsNothingOver) {
  auto claim = std::make_shared<FakeClaim>(Role::Later);
  auto plugin = make(claim);
  // Setup fails for a Later role; the ready call after it must not hand over, request the name or
  // start serving.
  EXPECT_FALSE(plugin.setup(app));
  plugin.ready(app);
  EXPECT_TRUE(claim->handed.empty());
  EXPECT_EQ(claim->requests, 0);
  EXPECT_FALSE(claim->served);
}

TEST_F(SingleInstance, WithoutABusTheShellRunsAloneAfterOneWarning) {
  std::vector<std::string> lines;
  // The sink captures every log line; it is reset before the check so that later tests log
  // normally.
  common::log::set_sink([&](std::string_view line) { lines.emplace_back(line); });
  auto claim = std::make_shared<FakeClaim>(Role::Alone);
  auto plugin = make(claim);
  EXPECT_TRUE(plugin.setup(app));
  plugin.ready(app);
  common::log::set_sink(nullptr);
  EXPECT_EQ(lines,
            std::vector<std::string>{"Pelmora: running without single instance: no bus here"});
  EXPECT_FALSE(claim->served) << "nothing to serve";
}

TEST_F(SingleInstance, FirstInstanceTakesLaterLaunchesOnceReady) {
  auto claim = std::make_shared<FakeClaim>(Role::First);
  auto plugin = make(claim);
  EXPECT_TRUE(plugin.setup(app));
  EXPECT_TRUE(claim->handed.empty());
  // A launch that arrives before ready waits in the queue and is delivered first, in arrival
  // order, once ready serves the queue.
  claim->launches.arrive({{"pelmora", "early"}, "/"});
  EXPECT_TRUE(handled.empty());
  plugin.ready(app);
  claim->launches.arrive({{"pelmora", "late"}, "/"});
  EXPECT_EQ(handled,
            (std::vector<std::vector<std::string>>{{"pelmora", "early"}, {"pelmora", "late"}}));
}
}  // namespace
