/*
 * Loop::turn compares a snapshot of the desired state with what its connection last acknowledged.
 * It clears and drops the connection when the generation changed, the activity expired or was
 * withdrawn, or the application id differs. Otherwise it connects and sends at most once per
 * refresh. run repeats turns, sleeping on the notifier up to one tick, until a turn sees the stop
 * flag; that turn still clears.
 */
#include "presence/presence_loop.hpp"

namespace discord {
Loop::Loop(Presence::Shared& shared, Client& client)
    : shared_(shared), client_(client), next_attempt_at_(shared.now()) {}

bool Loop::turn() {
  const bool stopping = shared_.stop.load();
  Desired snapshot;
  {
    std::lock_guard lock(shared_.mutex);
    snapshot = shared_.desired;
  }
  const auto expiry = shared_.timing.expiry;
  const std::optional<Activity> wanted =
      stopping ? std::nullopt : snapshot.current(shared_.now(), expiry);

  // A connection with nothing acknowledged on it is dropped too, so the next send starts on a
  // fresh connection.
  if (connection_ && (applied_generation_ != snapshot.generation || !wanted || !sent_ ||
                      sent_->application_id != wanted->application_id)) {
    // Whatever the clear answers, this connection is done with.
    (void)client_.activity(*connection_, std::nullopt, ++nonce_counter_);
    drop();
    next_attempt_at_ = shared_.now();
  }
  if (stopping) return false;

  applied_generation_ = snapshot.generation;
  if (!wanted || shared_.now() < next_attempt_at_) return true;

  // Set before connecting, so a failed connect or send waits a full refresh before it is retried.
  next_attempt_at_ = shared_.now() + shared_.timing.refresh;
  if (!connection_) {
    if (auto connection = client_.connect(wanted->application_id))
      connection_ = std::move(*connection);
  }
  {
    // The page may have moved on while we were connecting: send nothing stale.
    std::lock_guard lock(shared_.mutex);
    const Desired& now = shared_.desired;
    if (now.generation != snapshot.generation || now.revision != snapshot.revision ||
        !now.current(shared_.now(), expiry))
      return true;
  }
  if (shared_.stop.load()) return true;
  ++nonce_counter_;
  if (!connection_) return true;
  if (client_.activity(*connection_, wanted, nonce_counter_)) {
    sent_ = wanted;
  } else {
    drop();
  }
  return true;
}

void run(Presence::Shared& shared, Client& client) {
  Loop loop(shared, client);
  while (loop.turn()) shared.notify.wait(shared.timing.tick);
}
}  // namespace discord
