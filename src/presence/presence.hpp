// The Discord presence service and its page commands.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace discord {
struct Activity {
  std::string application_id;
  std::string details;
  std::string state;
  bool operator==(const Activity&) const = default;
};

class Presence {
 public:
  static Presence start();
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
                                       uint64_t generation, const std::optional<Activity>& activity);
}  // namespace discord
