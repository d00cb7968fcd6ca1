// Downloads the signed bundle archive into its ".partial" file, resuming with range requests.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "update/http_client.hpp"
#include "update/progress.hpp"

namespace update {
using Sleeper = std::function<void(std::chrono::nanoseconds)>;

// The total after the last "/" of a Content-Range value, if it reads as a number.
std::optional<uint64_t> content_range_total(std::string_view value);

// Retries go on while each failed attempt grows the partial file.
struct RetryState {
  static constexpr std::chrono::nanoseconds kFirstDelay{800'000'000};
  static constexpr std::chrono::nanoseconds kLargestDelay{8'000'000'000};
  std::chrono::nanoseconds delay = kFirstDelay;
  uint32_t failures = 0;
  // Records a failed attempt; false means give up. Otherwise `wait` is the pause before the next.
  bool after_failure(bool grew, std::chrono::nanoseconds& wait);
};

struct DownloadOptions {
  HttpLimits limits;
  Sleeper sleep;  // empty: the thread sleeps
  std::chrono::milliseconds event_interval{80};
};

// Returns the whole archive once the partial file holds it.
common::Result<std::string> download_resumable(std::string_view url,
                                               const std::filesystem::path& partial,
                                               const ProgressSink& progress,
                                               const DownloadOptions& options = {});
// The same, leaving the archive in the partial file without reading it back.
common::Status download_resumable_file(std::string_view url, const std::filesystem::path& partial,
                                       const ProgressSink& progress,
                                       const DownloadOptions& options = {});
}  // namespace update
