// The presence state shared by the page commands and the presence thread.
#pragma once
#include <atomic>
#include <mutex>

#include "presence/notifier.hpp"
#include "presence/presence.hpp"

namespace discord {
// What the page wants shown, guarded by `Presence::Shared::mutex`.
struct Desired {
  std::optional<Activity> page_activity;
  TimePoint updated_at;
  uint64_t generation = 0;
  uint64_t revision = 0;

  // The activity while it is in force: none once `expiry` has passed since its update.
  std::optional<Activity> current(TimePoint now, std::chrono::milliseconds expiry) const {
    if (now - updated_at >= expiry) return std::nullopt;
    return page_activity;
  }
};

struct Presence::Shared {
  Notifier notify;
  std::mutex mutex;
  Desired desired;
  std::atomic<bool> stop{false};
  Timing timing;
  std::function<TimePoint()> now;
};
}  // namespace discord
