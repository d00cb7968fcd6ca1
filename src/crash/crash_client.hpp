// The crash-report client: every report is kept in the spool until the service accepts it, and
// is sent by a background thread; only a fatal error waits, and then for a bounded time.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include "common/posix_file.hpp"
#include "common/result.hpp"
#include "crash/crash_dsn.hpp"
#include "crash/crash_event.hpp"
#include "crash/crash_spool.hpp"

namespace crash {
// The exit after a fatal error waits at most this long for its report to be sent (as long as
// shell::fatal lets a second fatal error wait; the start-up wiring checks that they agree).
inline constexpr std::chrono::milliseconds kFlushBound{2000};

// Sends one envelope; answers the HTTP status.
using Send = std::function<common::Result<long>(const std::string& url, std::string_view body,
                                                std::chrono::milliseconds timeout)>;

struct ClientOptions {
  Dsn dsn;
  // Without a spool, reports are only sent live and a fatal signal leaves nothing.
  std::optional<std::filesystem::path> spool;
  Send send;
  std::chrono::milliseconds send_timeout{30000};
  crash::SystemInfo system;
  // Reads a spooled file back; tests put one that fails in its place.
  std::function<common::Result<std::string>(const std::filesystem::path&, bool& unusable)>
      read_spooled = &crash::read_spooled;
};

class Client {
 public:
  explicit Client(ClientOptions options);
  // Stops the sender; reports not sent by then stay in the spool.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Starts the background sender. Reports that earlier runs left in the spool go first, sent
  // by one running instance only.
  void start();

  // Keeps the report in the spool and queues it; returns at once.
  void capture(Report report);

  // Keeps the report, sends it on the calling thread and waits for the queue, all within
  // `bound` from now.
  void capture_and_flush(Report report, std::chrono::milliseconds bound);

  // Waits until every queued report was tried, at most `bound`; true when all were.
  bool flush(std::chrono::milliseconds bound);

  const crash::SystemInfo& system() const { return options_.system; }

 private:
  // A spooled file, or (without a spool) the event itself.
  using Item = std::variant<std::filesystem::path, nlohmann::ordered_json>;

  Item keep(const Report& report);
  // The envelope of a spooled report; nothing when it cannot go now. Only a file whose own
  // content makes it unusable is removed: any other failure leaves it for the next start.
  std::optional<std::string> spooled_envelope(const std::filesystem::path& file);
  // True when the service accepted it (a spooled file is then removed).
  bool deliver(const Item& item, std::chrono::milliseconds timeout);
  void run();

  ClientOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Item> queue_;
  size_t in_flight_ = 0;
  bool stopping_ = false;
  // Spool files this process wrote: never picked up again as leftovers of an earlier run.
  std::set<std::filesystem::path> own_files_;
  std::thread thread_;
  common::Fd lock_;
};

uint64_t unix_ms_now();
}  // namespace crash
