#include "shell/single_instance.hpp"

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "support/fake_app.hpp"

namespace {
using shell::InstanceClaim;
using shell::LaterLaunch;
using shell::testing::FakeApp;
using Role = InstanceClaim::Role;

class FakeClaim : public InstanceClaim {
 public:
  explicit FakeClaim(Role role) : role_(role) {}
  Role role() const override { return role_; }
  std::string problem() const override { return "no bus here"; }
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

TEST_F(SingleInstance, LaterLaunchIsHandedOverAndEndsWithZero) {
  app.arguments = {"pelmora", "pelmora://play/tank?x=1"};
  auto claim = std::make_shared<FakeClaim>(Role::Later);
  claim->announce = true;
  auto plugin = make(claim);
  EXPECT_EXIT((void)plugin.setup(app), testing::ExitedWithCode(0),
              "^handed pelmora pelmora://play/tank\\?x=1\n$");
}

TEST_F(SingleInstance, RefusedHandOverIsABuildErrorWithoutTheArguments) {
  app.arguments = {"pelmora", "pelmora://auth?state=secret"};
  auto claim = std::make_shared<FakeClaim>(Role::Later);
  claim->refuse = true;
  auto done = make(claim).setup(app);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            "the running instance did not take this launch: org.freedesktop.DBus.Error.NoReply");
  ASSERT_EQ(claim->handed.size(), 1u);
  EXPECT_EQ(claim->handed[0].args, app.arguments);
  EXPECT_FALSE(claim->handed[0].cwd.empty());
}

TEST_F(SingleInstance, WithoutABusTheShellRunsAloneAfterOneWarning) {
  std::vector<std::string> lines;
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
  claim->launches.arrive({{"pelmora", "early"}, "/"});
  EXPECT_TRUE(handled.empty());
  plugin.ready(app);
  claim->launches.arrive({{"pelmora", "late"}, "/"});
  EXPECT_EQ(handled,
            (std::vector<std::vector<std::string>>{{"pelmora", "early"}, {"pelmora", "late"}}));
}
}  // namespace
