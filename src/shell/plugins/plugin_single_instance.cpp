#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include "common/log.hpp"
#include "shell/single_instance.hpp"

namespace shell {
void LaunchQueue::arrive(LaterLaunch launch) {
  if (deliver_)
    deliver_(std::move(launch));
  else
    waiting_.push_back(std::move(launch));
}

void LaunchQueue::serve(std::function<void(LaterLaunch)> deliver) {
  deliver_ = std::move(deliver);
  auto waiting = std::exchange(waiting_, {});
  for (auto& launch : waiting) deliver_(std::move(launch));
}
}  // namespace shell

namespace shell::single_instance {
namespace {
// The first request at once, the last 1.75 s after the failed hand-over: time for the bus to
// notice an ended owner, few enough requests not to crowd it.
constexpr int kNameRequests = 8;
constexpr std::chrono::milliseconds kBetweenRequests{250};
}  // namespace

void sleep_for(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

Status hand_over_or_claim(InstanceClaim& claim, std::vector<std::string> args, const Pause& pause) {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  auto handed = claim.hand_over({std::move(args), ec ? std::string() : cwd.string()});
  if (handed) {
    // Nothing of this launch needs keeping: no window, tray icon or presence message exists.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  // The owner may have ended on the call. A request only ever gets a name that no one owns, so
  // an instance that merely answered late keeps it.
  for (int request = 0; request < kNameRequests; ++request) {
    if (request > 0) pause(kBetweenRequests);
    if (claim.claim_again()) return {};
  }
  // The error says nothing of the arguments: a link may carry sign-in secrets.
  return common::fail("the running instance did not take this launch: " + handed.error());
}

Plugin plugin(std::shared_ptr<InstanceClaim> claim, SecondStartHandler handler) {
  Plugin plugin;
  plugin.name = "single-instance";
  plugin.setup = [claim](App&) -> Status {
    switch (claim->role()) {
      case InstanceClaim::Role::First:
        return {};
      case InstanceClaim::Role::Alone:
        common::log::write("Pelmora: running without single instance: " + claim->problem());
        return {};
      case InstanceClaim::Role::Later:
        break;
    }
    // A second instance beside the running one would share its files.
    return common::fail("this launch was not handed to the running instance");
  };
  plugin.ready = [claim, handler = std::move(handler)](App& app) {
    if (claim->role() != InstanceClaim::Role::First) return;
    claim->serve([&app, handler](LaterLaunch launch) { handler(app, launch.args, launch.cwd); });
  };
  return plugin;
}
}  // namespace shell::single_instance
