#include "crash/crash_client.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/atomic_file.hpp"
#include "common/signal_stack.hpp"
#include "crash/crash_signals.hpp"
#include "crash/crash_spool.hpp"

namespace crash {
namespace fs = std::filesystem;

uint64_t unix_ms_now() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

Client::Client(ClientOptions options) : options_(std::move(options)) {}

Client::~Client() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Client::start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  // The look for leftovers counts as work in flight: a flush waits for them too.
  ++in_flight_;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No sender: reports stay in the spool for the next start.
    --in_flight_;
  }
}

Client::Item Client::keep(const Report& report) {
  auto event = event_json(report);
  if (options_.spool) {
    fs::path path = *options_.spool /
                    crash::spool_name(report.timestamp_ms, report.event_id, crash::kEventExtension);
    std::string text = event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Marked before it exists: the sender looking for leftovers must never take it for one.
    {
      std::lock_guard lock(mutex_);
      own_files_.insert(path);
    }
    if (common::write_file_atomic(path, text)) {
      crash::prune_spool(*options_.spool);
      return path;
    }
    std::lock_guard lock(mutex_);
    own_files_.erase(path);
  }
  return event;
}

void Client::capture(Report report) {
  Item item = keep(report);
  {
    std::lock_guard lock(mutex_);
    queue_.push_front(std::move(item));
  }
  wake_.notify_all();
}

void Client::capture_and_flush(Report report, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  Item item = keep(report);
  // Sent here rather than queued: the sender may be busy with an older report.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() > 0) deliver(item, std::min(left, options_.send_timeout));
  left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                               std::chrono::steady_clock::now());
  bool on_sender = false;
  {
    std::lock_guard lock(mutex_);
    on_sender = std::this_thread::get_id() == thread_.get_id();
  }
  if (left.count() > 0 && !on_sender) flush(left);
}

bool Client::flush(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) return queue_.empty();
  return idle_.wait_for(lock, bound, [this] { return queue_.empty() && in_flight_ == 0; });
}

std::optional<std::string> Client::spooled_envelope(const fs::path& file) {
  // What cannot be read now never will be: it only takes a place in the spool.
  auto unusable = [&] {
    std::error_code ec;
    fs::remove(file, ec);
    return std::nullopt;
  };
  try {
    bool never = false;
    auto text = options_.read_spooled(file, never);
    if (!text) return never ? unusable() : std::nullopt;
    std::optional<nlohmann::ordered_json> event;
    if (file.extension() == crash::kRecordExtension) {
      auto record = crash::parse_signal_record(*text);
      if (record) event = event_json(report_from_record(*record, options_.system));
    } else {
      event = read_event(*text);
    }
    if (!event) return unusable();
    return envelope(options_.dsn, *event, unix_ms_now());
  } catch (...) {
    // Memory or the like: the report itself may be sound.
    return std::nullopt;
  }
}

bool Client::deliver(const Item& item, std::chrono::milliseconds timeout) {
  const fs::path* file = std::get_if<fs::path>(&item);
  std::string body;
  if (file) {
    auto spooled = spooled_envelope(*file);
    if (!spooled) return false;
    body = std::move(*spooled);
  } else {
    body = envelope(options_.dsn, std::get<nlohmann::ordered_json>(item), unix_ms_now());
  }
  auto status = options_.send(options_.dsn.envelope_url(), body, timeout);
  bool accepted = status && *status >= 200 && *status <= 299;
  // Refused for good: sent again it would be refused again. Too many requests or a failing
  // service may take it later.
  bool refused = status && (*status == 400 || *status == 413);
  if ((accepted || refused) && file) {
    std::error_code ec;
    fs::remove(*file, ec);
  }
  return accepted;
}

void Client::run() {
  common::ThreadSignalStack signal_stack;
  pthread_setname_np(pthread_self(), "pelmora-crash");
  if (options_.spool) {
    // Only one running instance sends what earlier runs left.
    fs::path lock_path = *options_.spool / ".lock";
    auto fd = common::open_file(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd && ::flock(fd->get(), LOCK_EX | LOCK_NB) == 0) {
      lock_ = std::move(*fd);
      crash::remove_unfinished(*options_.spool);
      crash::prune_spool(*options_.spool);
      std::lock_guard lock(mutex_);
      for (fs::path& path : crash::spooled_reports(*options_.spool))
        if (!own_files_.contains(path)) queue_.push_back(std::move(path));
    }
  }
  {
    std::lock_guard lock(mutex_);
    --in_flight_;
  }
  idle_.notify_all();
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      ++in_flight_;
    }
    try {
      deliver(item, options_.send_timeout);
    } catch (...) {
      // A report that fails to go stays in the spool.
    }
    {
      std::lock_guard lock(mutex_);
      --in_flight_;
    }
    idle_.notify_all();
  }
}
}  // namespace crash
