#include "presence/presence.hpp"

#include <pthread.h>

#include <thread>

#include "common/signal_stack.hpp"
#include "presence/ipc_client.hpp"
#include "presence/presence_loop.hpp"
#include "presence/shared.hpp"
#include "shell/fatal.hpp"

namespace discord {
struct Presence::ThreadHolder {
  std::mutex mutex;
  std::optional<std::thread> thread;
  std::shared_ptr<Shared> shared;
  // The last handle gone without stop(): stop the loop rather than leave a running thread.
  ~ThreadHolder() {
    if (!thread || !thread->joinable()) return;
    shared->stop.store(true);
    shared->notify.notify();
    thread->join();
  }
};

namespace {
void thread_body(const std::shared_ptr<Presence::Shared>& shared,
                 const std::function<std::unique_ptr<Client>(const Timing&)>& make_client) {
  common::ThreadSignalStack signal_stack;
  // Linux keeps 15 bytes of a thread name: "pelmora-discord-ipc" shortened.
  pthread_setname_np(pthread_self(), "pelmora-discord");
  try {
    // Without a working notifier the loop cannot wait: nothing reaches Discord.
    if (!shared->notify.valid()) return;
    auto client = make_client ? make_client(shared->timing) : ipc::make_client(shared->timing);
    if (client) run(*shared, *client);
  } catch (...) {
    // A failed loop only means no status in Discord; the commands keep working.
    shell::report_escaped_exception("pelmora-discord-ipc");
  }
}
}  // namespace

Presence Presence::start() {
  return start(Options{});
}

Presence Presence::start(Options options) {
  Presence presence;
  presence.shared_ = std::make_shared<Shared>();
  presence.shared_->timing = options.timing;
  presence.shared_->now = options.now;
  presence.shared_->desired.updated_at = options.now();
  presence.thread_ = std::make_shared<ThreadHolder>();
  presence.thread_->shared = presence.shared_;
  if (options.start_thread) {
    try {
      presence.thread_->thread.emplace(thread_body, presence.shared_, std::move(options.client));
    } catch (const std::system_error&) {
      // No thread: the commands still store activities; nothing reaches Discord.
    }
  }
  return presence;
}

void Presence::stop() {
  shared_->stop.store(true);
  shared_->notify.notify();
  std::optional<std::thread> thread;
  {
    std::lock_guard lock(thread_->mutex);
    thread.swap(thread_->thread);
  }
  if (thread && thread->joinable()) thread->join();
}

common::Result<uint64_t> discord_presence_begin(std::string_view window_label, Presence& presence) {
  if (window_label != "main") return common::fail("FORBIDDEN");
  auto& shared = *presence.shared();
  std::lock_guard lock(shared.mutex);
  Desired& d = shared.desired;
  ++d.generation;
  ++d.revision;
  d.page_activity.reset();
  shared.notify.notify();
  return d.generation;
}

common::Status discord_presence_update(std::string_view window_label, Presence& presence,
                                       uint64_t generation,
                                       const std::optional<Activity>& activity) {
  if (window_label != "main") return common::fail("INVALID_ACTIVITY");
  if (activity && !valid_activity(*activity)) return common::fail("INVALID_ACTIVITY");
  auto& shared = *presence.shared();
  std::lock_guard lock(shared.mutex);
  Desired& d = shared.desired;
  if (generation != d.generation) return {};
  ++d.revision;
  d.page_activity = activity;
  d.updated_at = shared.now();
  shared.notify.notify();
  return {};
}
}  // namespace discord
