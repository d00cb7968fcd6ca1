// One running instance per identifier: later launches hand their command line to it and end.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"

namespace shell {
struct LaterLaunch {
  std::vector<std::string> args;  // the program path first
  std::string cwd;
};

// The claim on the per-user single-instance name, made before the bundle store opens.
class InstanceClaim {
 public:
  enum class Role {
    First,  // this process owns the name
    Later,  // another process owns it: this launch is handed over
    Alone,  // no session bus: no single instance
  };
  virtual ~InstanceClaim() = default;
  virtual Role role() const = 0;
  // Why the role is Alone.
  virtual std::string problem() const = 0;
  // Later: gives this launch to the running instance.
  virtual Status hand_over(const LaterLaunch& launch) = 0;
  // First: later launches, those that came before this call included, go to `deliver` on the
  // main thread from now on.
  virtual void serve(std::function<void(LaterLaunch)> deliver) = 0;
};

// The first instance's later launches in order of arrival: those that come before it serves
// them wait, later ones go straight to it.
class LaunchQueue {
 public:
  // A later launch arrived.
  void arrive(LaterLaunch launch);
  // Hands over the waiting launches, then each one that arrives.
  void serve(std::function<void(LaterLaunch)> deliver);

 private:
  std::vector<LaterLaunch> waiting_;
  std::function<void(LaterLaunch)> deliver_;
};

// Makes the claim for an identifier; provided by the platform layer.
using ClaimInstance = std::shared_ptr<InstanceClaim> (*)(std::string_view identifier);

using SecondStartHandler =
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;

namespace single_instance {
// At build, a later launch is handed over and the process ends with status 0; the first
// instance passes later launches to `handler` once its setup step has run, so that they find
// the main window and the link listener in place.
Plugin plugin(std::shared_ptr<InstanceClaim> claim, SecondStartHandler handler);
}  // namespace single_instance
}  // namespace shell
