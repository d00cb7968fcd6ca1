#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
Plugin plugin(std::shared_ptr<InstanceClaim> claim, SecondStartHandler handler) {
  Plugin plugin;
  plugin.name = "single-instance";
  plugin.setup = [claim](App& app) -> Status {
    switch (claim->role()) {
      case InstanceClaim::Role::First:
        return {};
      case InstanceClaim::Role::Alone:
        common::log::write("Pelmora: running without single instance: " + claim->problem());
        return {};
      case InstanceClaim::Role::Later:
        break;
    }
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    // The error says nothing of the arguments: a link may carry sign-in secrets.
    if (auto handed = claim->hand_over({app.args(), ec ? std::string() : cwd.string()}); !handed)
      return common::fail("the running instance did not take this launch: " + handed.error());
    // Nothing of this launch needs keeping: no window, tray icon or presence message exists.
    std::fflush(nullptr);
    std::_Exit(0);
  };
  plugin.ready = [claim, handler = std::move(handler)](App& app) {
    if (claim->role() != InstanceClaim::Role::First) return;
    claim->serve([&app, handler](LaterLaunch launch) { handler(app, launch.args, launch.cwd); });
  };
  return plugin;
}
}  // namespace shell::single_instance
