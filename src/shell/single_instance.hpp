// One running instance per identifier: later launches hand their command line to it and end.
#pragma once
#include <chrono>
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
  // Later: asks for the name once more, the object exported first as by the first claim. True
  // once the name is ours (the role is First from then on); false while another process owns
  // it or the bus does not answer.
  virtual bool claim_again() = 0;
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
// Waits between two requests for the name; tests pass one that only records.
using Pause = std::function<void(std::chrono::milliseconds)>;
void sleep_for(std::chrono::milliseconds duration);

// For a Later claim, before anything of the running instance's is opened: hands the launch
// (`args`, the program path first, and the working directory) over and ends the process with
// status 0. A running instance may end while it is called, and the bus frees its name a moment
// after: so, should the hand-over fail, the name is asked for again a few times within about two
// seconds, and once it is ours this returns with the claim First. Fails, with the hand-over's
// error but none of the arguments, while another process keeps the name.
Status hand_over_or_claim(InstanceClaim& claim, std::vector<std::string> args,
                          const Pause& pause = sleep_for);

// The first instance passes later launches to `handler` once its setup step has run, so that
// they find the main window and the link listener in place. A Later claim must have been handed
// over before: at build it is an error.
Plugin plugin(std::shared_ptr<InstanceClaim> claim, SecondStartHandler handler);
}  // namespace single_instance
}  // namespace shell
