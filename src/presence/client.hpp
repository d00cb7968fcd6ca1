// What the presence loop needs of a Discord connection: connect, and set or clear the activity.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "presence/activity.hpp"

namespace discord {
class Connection {
 public:
  virtual ~Connection() = default;
};

class Client {
 public:
  virtual ~Client() = default;
  // Finds the Discord client and binds the connection to `application_id`.
  virtual common::Result<std::unique_ptr<Connection>> connect(
      const std::string& application_id) = 0;
  // Sends SET_ACTIVITY (null when `activity` is none) with `nonce` and waits for its reply.
  virtual common::Status activity(Connection& connection, const std::optional<Activity>& activity,
                                  uint64_t nonce) = 0;
};
}  // namespace discord
