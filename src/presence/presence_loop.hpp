// The presence loop: keeps what the Discord client shows in line with what the page wants.
#pragma once
#include <memory>
#include <optional>

#include "presence/client.hpp"
#include "presence/shared.hpp"

namespace discord {
class Loop {
 public:
  Loop(Presence::Shared& shared, Client& client);
  // One turn: clear when needed, connect and send when due. False once the loop has ended.
  bool turn();

 private:
  void drop() {
    connection_.reset();
    sent_.reset();
  }

  Presence::Shared& shared_;
  Client& client_;
  std::unique_ptr<Connection> connection_;
  std::optional<Activity> sent_;  // acknowledged on the current connection
  uint64_t applied_generation_ = 0;
  uint64_t nonce_counter_ = 0;  // never reset, so nonces keep rising across connections
  TimePoint next_attempt_at_;
};

// Turns until the stop flag is seen, waiting up to one tick (or a wake-up) between turns.
void run(Presence::Shared& shared, Client& client);
}  // namespace discord
