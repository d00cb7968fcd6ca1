// Downloading a new executable whole into memory.
#include <algorithm>

#include "update/shell_update.hpp"

namespace update {
using common::fail;
using common::Result;
using common::Status;

// Keeps the whole body in memory and reports progress at most once per event_interval.
Result<std::string> download_shell(std::string_view url, const ProgressSink& progress,
                                   const ShellOptions& options) {
  using Clock = std::chrono::steady_clock;
  if (!is_https(url)) return fail(std::string(kNotHttps));
  auto client = PELMORA_TRY(http_client(options.limits));

  std::string body;
  uint64_t total = 0;
  Clock::time_point last_event;
  auto on_head = [&](const ResponseHead& head) -> Status {
    // Only statuses 400 to 599 are refused; any other status goes on to the body.
    if (head.status >= 400 && head.status <= 599) return fail(status_failure(head));
    total = head.content_length().value_or(0);
    if (total > kDownloadLimit) return fail(std::string(kTooLarge));
    // A missing length gives total 0 and no reservation; the limit is rechecked per chunk since
    // the header may be absent or understated.
    body.reserve(total);
    last_event = Clock::now();
    progress(0, total);
    return {};
  };
  auto on_data = [&](std::string_view chunk) -> Status {
    body.append(chunk);
    if (body.size() > kDownloadLimit) return fail(std::string(kTooLarge));
    if (Clock::now() - last_event >= options.event_interval) {
      last_event = Clock::now();
      progress(body.size(), total);
    }
    return {};
  };
  // No overall time limit: a transfer that stalls ends through the client's stall limit.
  StreamOutcome out = client.get(url, {}, std::chrono::seconds(0), on_head, on_data);
  // A body shorter than announced is no failure here: the signature check decides.
  if (out.kind == StreamOutcome::Kind::Done ||
      (out.kind == StreamOutcome::Kind::BodyFailed && out.ended_early)) {
    // The total reported is never below what arrived, so an unannounced or longer body still ends
    // with received equal to total.
    progress(body.size(), std::max<uint64_t>(total, body.size()));
    return body;
  }
  // Rejected, and Done which cannot reach here, fall through to the error the callbacks or client
  // set, such as kTooLarge.
  switch (out.kind) {
    case StreamOutcome::Kind::SendFailed:
      return fail("download failed: " + out.error);
    case StreamOutcome::Kind::BodyFailed:
      return fail("download interrupted: " + out.error);
    case StreamOutcome::Kind::Done:
    case StreamOutcome::Kind::Rejected:
      break;
  }
  return fail(out.error);
}
}  // namespace update
