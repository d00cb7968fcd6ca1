// The spool of crash reports that the service has not accepted yet: one file per report under
// the user's cache directory, named so that names sort oldest first.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace crash {
inline constexpr size_t kSpoolLimit = 10;
// No report is larger: the largest record the handler can write (kMaxModules module lines of
// the longest path, 4.3 MB) is below it, and a real one is a few dozen kilobytes.
inline constexpr size_t kMaxReportSize = 8 << 20;
// The raw record a fatal signal leaves; resolved into an event when it is sent.
inline constexpr std::string_view kRecordExtension = ".crash";
// A finished event, ready to be sent.
inline constexpr std::string_view kEventExtension = ".event";

// "<cache>/<identifier>/crash-reports", or none when no cache directory is known.
std::optional<std::filesystem::path> spool_directory(std::string_view identifier);

// "<milliseconds since 1970, 16 digits>-<event id><extension>".
std::string spool_name(uint64_t unix_ms, std::string_view event_id, std::string_view extension);

// The reports in `dir`, oldest first; files still being written are not reports yet.
std::vector<std::filesystem::path> spooled_reports(const std::filesystem::path& dir);

// A spooled report's text. A file that can never be one (not a regular file, or larger than
// kMaxReportSize) sets `unusable`; no other kind of file can make the reader wait.
common::Result<std::string> read_spooled(const std::filesystem::path& path, bool& unusable);

// Drops the oldest reports until at most `keep` are left.
void prune_spool(const std::filesystem::path& dir, size_t keep = kSpoolLimit);

// Removes the files (".tmp") that processes gone before this one started left unfinished:
// nobody will finish them.
void remove_unfinished(const std::filesystem::path& dir);
}  // namespace crash
