// Placeholder bodies until the presence service lands.
#include "presence/presence.hpp"

namespace discord {
struct Presence::Shared {};
struct Presence::ThreadHolder {};
// Only shared_ is set; no thread runs, and nothing is stored or sent.
Presence Presence::start() {
  Presence p;
  p.shared_ = std::make_shared<Shared>();
  return p;
}
void Presence::stop() {}
common::Result<uint64_t> discord_presence_begin(std::string_view label, Presence&) {
  if (label != "main") return common::fail("FORBIDDEN");
  // The main window gets "UNAVAILABLE"; other windows still get "FORBIDDEN".
  return common::fail("UNAVAILABLE");
}
common::Status discord_presence_update(std::string_view label, Presence&, uint64_t,
                                       const std::optional<Activity>&) {
  // The main window's updates succeed but are discarded.
  if (label != "main") return common::fail("INVALID_ACTIVITY");
  return {};
}
}  // namespace discord
