// The Discord presence service and its page commands.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "presence/activity.hpp"
#include "presence/client.hpp"

namespace discord {
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// The pacing of the presence loop; tests shorten it.
struct Timing {
  std::chrono::milliseconds refresh{30000};     // between sends, and between connection attempts
  std::chrono::milliseconds expiry{75000};      // an activity's life after the update that set it
  std::chrono::milliseconds tick{1000};         // longest wait between two turns
  std::chrono::milliseconds io_deadline{2000};  // each connect, and each request with its reply
};

struct Options {
  Timing timing;
  std::function<TimePoint()> now = [] { return Clock::now(); };
  // Made on the presence thread; none means the Discord IPC client.
  std::function<std::unique_ptr<Client>(const Timing&)> client;
  bool start_thread = true;
};

class Presence {
 public:
  static Presence start();
  static Presence start(Options options);
  // Stops the loop (it clears the activity in Discord first) and joins the thread.
  void stop();

  struct Shared;
  std::shared_ptr<Shared> shared() const { return shared_; }

 private:
  std::shared_ptr<Shared> shared_;
  struct ThreadHolder;
  std::shared_ptr<ThreadHolder> thread_;
};

common::Result<uint64_t> discord_presence_begin(std::string_view window_label, Presence& presence);
common::Status discord_presence_update(std::string_view window_label, Presence& presence,
                                       uint64_t generation,
                                       const std::optional<Activity>& activity);
}  // namespace discord
