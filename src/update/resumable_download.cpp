/*
 * Downloads over HTTPS into a partial file, resuming from its current size with a Range header.
 * download_resumable_file repeats attempt_once, which streams one response through on_head and
 * on_data into the file, and asks RetryState whether to wait and try again. Retries continue while
 * each failure grows the file and stop after five failures in a row without growth.
 * content_range_total gives the full size when a 206 resumes the file.
 */
#include "update/resumable_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <thread>

#include "common/log.hpp"
#include "common/posix_file.hpp"

namespace update {
namespace fs = std::filesystem;
using common::fail;
using common::Result;
using common::Status;

std::optional<uint64_t> content_range_total(std::string_view value) {
  for (char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  // For "bytes 100-199/1000" the tail after the last slash gives 1000; "*" or an empty tail gives
  // nullopt.
  size_t slash = value.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view number = value.substr(slash + 1);
  // from_chars accepts no leading '+', so it is dropped here; a '-' still fails for the unsigned
  // type.
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return n;
}

// Growth resets both the count and the pause; otherwise the fifth consecutive failure returns
// false.
bool RetryState::after_failure(bool grew, std::chrono::nanoseconds& wait) {
  if (grew) {
    failures = 0;
    delay = kFirstDelay;
  } else if (++failures > 4) {
    return false;
  }
  wait = delay;
  // Successive pauses are 0.8, 1.6, 3.2 and 6.4 s, then 8 s each.
  delay = std::min(delay * 2, kLargestDelay);
  return true;
}

namespace {
uint64_t size_or_zero(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

struct Attempt {
  uint64_t start = 0;
  uint64_t received = 0;
  uint64_t total = 0;
  bool whole_already = false;  // 416 to a range from a non-empty file
};

// One request; on success the partial file holds `received` bytes of the archive.
Status attempt_once(const HttpClient& client, std::string_view url, const fs::path& partial,
                    const ProgressSink& progress, const DownloadOptions& options, Attempt& a) {
  using Clock = std::chrono::steady_clock;
  // A missing file gives 0, so the first attempt sends no Range header.
  a.start = size_or_zero(partial);
  std::vector<std::string> headers;
  if (a.start > 0) headers.push_back("Range: bytes=" + std::to_string(a.start) + "-");
  common::Fd fd;
  Clock::time_point last_event;

  auto on_head = [&](const ResponseHead& head) -> Status {
    // A 416 to a range request is taken as the file already being complete; the empty failure
    // stops the stream and is replaced by success below.
    if (head.status == 416 && a.start > 0) {
      a.whole_already = true;
      return fail("");
    }
    if (head.status >= 400) return fail(status_failure(head));
    // Only a 206 to a range request appends; any other success truncates and restarts at byte
    // zero.
    bool append = head.status == 206 && a.start > 0;
    std::optional<uint64_t> length = head.content_length();
    if (append) {
      a.received = a.start;
      const std::string* range = head.header("content-range");
      std::optional<uint64_t> total = range ? content_range_total(*range) : std::nullopt;
      // Without a readable Content-Range total, start 1000 plus Content-Length 500 gives 1500; no
      // length gives 1000.
      a.total = total ? *total : a.start + length.value_or(0);
    } else {
      a.received = 0;
      a.total = length.value_or(0);
    }
    if (a.total > kDownloadLimit) return fail(std::string(kTooLarge));
    // The file is opened only after the head is accepted, so a refused response leaves the partial
    // bytes untouched.
    fd = PELMORA_TRY(common::open_file(
        partial, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666));
    last_event = Clock::now();
    progress(a.received, a.total);
    return {};
  };
  auto on_data = [&](std::string_view chunk) -> Status {
    if (!fd) return {};
    if (auto st = common::write_all(fd.get(), chunk); !st) return st;
    a.received += chunk.size();
    if (a.received > kDownloadLimit) return fail(std::string(kTooLarge));
    // Progress events are limited to one per event_interval, 80 ms by default.
    if (Clock::now() - last_event >= options.event_interval) {
      last_event = Clock::now();
      progress(a.received, a.total);
    }
    return {};
  };

  // No overall time limit: a stalled transfer ends through the client's stall limit.
  StreamOutcome out = client.get(url, headers, std::chrono::seconds(0), on_head, on_data);
  Status result;
  if (a.whole_already) {
    a.received = a.start;
  } else {
    switch (out.kind) {
      case StreamOutcome::Kind::Done:
        // A finished stream short of a known total fails so the loop resumes; an unknown total (0)
        // accepts whatever arrived.
        if (a.total > 0 && a.received < a.total)
          result = fail("download interrupted before the end");
        break;
      case StreamOutcome::Kind::SendFailed:
        result = fail("download failed: " + out.error);
        break;
      case StreamOutcome::Kind::BodyFailed:
        result = fail("download interrupted: " + out.error);
        break;
      case StreamOutcome::Kind::Rejected:
        result = fail(out.error);
        break;
    }
  }
  // A close error is reported only when nothing failed earlier.
  if (auto closed = fd.close(); !closed && result) result = closed;
  return result;
}
}  // namespace

Result<std::string> download_resumable(std::string_view url, const fs::path& partial,
                                       const ProgressSink& progress,
                                       const DownloadOptions& options) {
  PELMORA_TRY(download_resumable_file(url, partial, progress, options));
  return common::read_file(partial);
}

Status download_resumable_file(std::string_view url, const fs::path& partial,
                               const ProgressSink& progress, const DownloadOptions& options) {
  if (!is_https(url)) return fail(std::string(kNotHttps));
  auto client = PELMORA_TRY(http_client(options.limits));
  std::error_code ec;
  if (partial.has_parent_path()) {
    fs::create_directories(partial.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  RetryState retry;
  for (;;) {
    Attempt a;
    Status st = attempt_once(client, url, partial, progress, options, a);
    if (st) {
      // Received is sent as the total too, so the page sees completion even when the size was
      // unknown.
      progress(a.received, a.received);
      return {};
    }
    // Growth is judged from the file on disk against the attempt's starting size.
    uint64_t now = size_or_zero(partial);
    std::chrono::nanoseconds wait{};
    if (!retry.after_failure(now > a.start, wait)) return fail(st.error());
    common::log::write("Pelmora: " + st.error() + "; continuing from " + std::to_string(now) +
                       " bytes");
    if (options.sleep)
      options.sleep(wait);
    else
      std::this_thread::sleep_for(wait);
  }
}
}  // namespace update
