/*
 * Finds, names, lists, reads and trims the per-user spool of crash reports. spool_name zero-pads
 * the timestamp so that filename order is time order; spooled_reports sorts on that, and
 * prune_spool relies on it to drop the oldest first. read_spooled reads one report with a size
 * bound and tells a permanently unusable file apart from a passing read error. remove_unfinished
 * compares ".tmp" files against g_process_start, taken during static initialization.
 */
#include "crash/crash_spool.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/posix_file.hpp"

namespace crash {
namespace fs = std::filesystem;
namespace {
// Taken as the program starts.
const fs::file_time_type g_process_start = fs::file_time_type::clock::now();
}  // namespace

std::optional<fs::path> spool_directory(std::string_view identifier) {
  const char* cache = g_get_user_cache_dir();
  // An empty identifier gives no directory rather than a path directly under the cache root.
  if (!cache || !*cache || identifier.empty()) return std::nullopt;
  return fs::path(cache) / std::string(identifier) / "crash-reports";
}

std::string spool_name(uint64_t unix_ms, std::string_view event_id, std::string_view extension) {
  std::string digits = std::to_string(unix_ms);
  // Example: 12345 becomes "0000000000012345", so names compare by time as plain strings.
  if (digits.size() < 16) digits.insert(0, 16 - digits.size(), '0');
  return digits + "-" + std::string(event_id) + std::string(extension);
}

std::vector<fs::path> spooled_reports(const fs::path& dir) {
  std::vector<fs::path> reports;
  std::error_code ec;
  // Any error ends the walk quietly: a missing directory gives an empty list.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    auto extension = path.extension().string();
    if ((extension == kRecordExtension || extension == kEventExtension) && it->is_regular_file(ec))
      reports.push_back(path);
  }
  // Both extensions share one order: the padded timestamp prefix decides, oldest first.
  std::ranges::sort(reports, {}, [](const fs::path& p) { return p.filename().string(); });
  return reports;
}

common::Result<std::string> read_spooled(const fs::path& path, bool& unusable) {
  unusable = false;
  // O_NONBLOCK keeps the open itself from waiting on a FIFO; the type is checked on the open
  // descriptor afterwards.
  auto fd = PELMORA_TRY(common::open_file(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return common::fail(common::os_error(errno));
  const bool regular = S_ISREG(st.st_mode);
  bool too_large = st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxReportSize;
  std::string text;
  int err = 0;
  if (regular && !too_large) {
    text.reserve(static_cast<size_t>(st.st_size) + 1);
    char chunk[65536];
    // Past the limit is enough to know: the file may have grown since fstat.
    while (text.size() <= kMaxReportSize) {
      ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n <= 0) break;
      text.append(chunk, static_cast<size_t>(n));
    }
  }
  // Closed before deciding, so the descriptor is released on every return below.
  fd.reset();
  too_large = too_large || text.size() > kMaxReportSize;
  // Unusable takes precedence over a read error, so a caller can discard such a file instead of
  // retrying it.
  if (!regular || too_large) {
    unusable = true;
    return common::fail(regular ? "too large for a report" : "not a regular file");
  }
  if (err != 0) return common::fail(common::os_error(err));
  return text;
}

void prune_spool(const fs::path& dir, size_t keep) {
  auto reports = spooled_reports(dir);
  // Written as i + keep < size so that nothing underflows when keep exceeds the count; 13 reports
  // with keep 10 removes indices 0 to 2.
  for (size_t i = 0; i + keep < reports.size(); ++i) {
    std::error_code ec;
    fs::remove(reports[i], ec);
  }
}

void remove_unfinished(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    // A ".tmp" written after this process started may still be in progress and is kept; any stat
    // error in `e` skips the file.
    if (it->path().extension() == ".tmp" && it->is_regular_file(e) &&
        it->last_write_time(e) < g_process_start && !e)
      fs::remove(it->path(), e);
  }
}
}  // namespace crash
