#include "update/staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/atomic_file.hpp"
#include "common/debug_format.hpp"
#include "common/html_rewrite.hpp"
#include "common/sha256.hpp"
#include "common/signal_stack.hpp"
#include "update/bundle.hpp"
#include "update/file_hash.hpp"
#include "update/safe_name.hpp"

namespace update {
namespace fs = std::filesystem;
using common::fail;
using common::Result;
using common::Status;

namespace {
std::string os_error() {
  return std::strerror(errno);
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error());
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Starts writing the file's data to the disk now, so the flush before publishing finds little
// left to wait for.
void start_writeback(int fd) {
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// A name written twice in one staging, or a staged file that is a link to a source, must not
// be rewritten in place: the old entry goes first, and whatever it linked to stays intact.
void unlink_existing(const fs::path& path) {
  ::unlink(path.c_str());
}

// Creates the file afresh and writes all bytes; the system error text on failure.
Status write_file(const fs::path& path, std::string_view data) {
  unlink_existing(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error());
  Status st = write_all(fd, data);
  if (st) start_writeback(fd);
  if (::close(fd) != 0 && st) st = fail(os_error());
  return st;
}

// Flushes at once while publishing a staged version.
constexpr size_t kFlushThreads = 32;

// fsync of one path opened read-only (files and directories alike).
Status sync_path(const fs::path& path, bool directory) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return fail(os_error());
  Status st;
  if ((directory ? ::fsync(fd) : ::fdatasync(fd)) != 0) st = fail(os_error());
  ::close(fd);
  return st;
}
}  // namespace

Result<FileIdentity> identity_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(os_error());
  return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                      int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

PreparedHtml prepare_html(std::string_view page) {
  common::html::PreparedPage prepared = common::html::prepare_html(page);
  return {std::move(prepared.html), std::move(prepared.script_hashes)};
}

bool is_page(std::string_view name) {
  return name.ends_with(".html");
}

Result<Staging> Staging::begin(const fs::path& bundles, std::string_view version,
                               bool sources_inside) {
  Staging s;
  s.target_ = bundles / version;
  if (load_bundle(s.target_)) {
    s.already_ = true;
    return s;
  }
  s.tmp_ = bundles / (std::string(version) + ".tmp");
  std::error_code ec;
  fs::remove_all(s.tmp_, ec);
  s.replace_at_finish_ = sources_inside;
  if (!sources_inside) fs::remove_all(s.target_, ec);
  fs::create_directories(s.tmp_, ec);
  if (ec) return fail("create " + s.tmp_.string() + ": " + ec.message());
  return s;
}

Result<fs::path> Staging::prepare_path(std::string_view name) {
  if (!bundle_zip::safe_name(name)) return fail("unsafe file name " + common::debug_text(name));
  fs::path path = tmp_ / name;
  std::error_code ec;
  if (fs::create_directories(path.parent_path(), ec))
    for (fs::path dir = path.parent_path(); dir != tmp_ && dir.has_relative_path();
         dir = dir.parent_path())
      directories_.push_back(dir);
  if (ec) return fail(ec.message());
  files_.push_back(path);
  return path;
}

Status Staging::write_page(std::string_view name, const fs::path& path, std::string_view data) {
  PreparedHtml prepared = prepare_html(data);
  record_[page_key(name)] = std::move(prepared.hashes);
  if (auto st = write_file(path, prepared.html); !st)
    return fail("write " + std::string(name) + ": " + st.error());
  return {};
}

Status Staging::add(std::string_view name, std::string_view data) {
  auto path = PELMORA_TRY(prepare_path(name));
  if (is_page(name)) return write_page(name, path, data);
  if (auto st = write_file(path, data); !st)
    return fail("write " + std::string(name) + ": " + st.error());
  return {};
}

Status Staging::add_file(std::string_view name, const fs::path& source,
                         std::string_view expected_hash) {
  const std::string label(name);
  auto changed = [&] { return fail(label + " changed on disk"); };
  if (is_page(name)) {
    // Pages are small and are rewritten whole.
    auto data = common::read_file(source);
    if (!data) return fail(label + ": " + data.error());
    if (common::sha256_hex(*data) != expected_hash) return changed();
    return add(name, *data);
  }
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(label + ": " + os_error());
  auto path = prepare_path(name);
  if (!path) {
    ::close(in);
    return fail(path.error());
  }
  unlink_existing(*path);
  int out = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    std::string err = os_error();
    ::close(in);
    return fail("write " + label + ": " + err);
  }
  Sha256Stream sha;
  std::vector<char> buffer(1 << 20);
  Status st;
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      st = fail(label + ": " + os_error());
      break;
    }
    std::string_view chunk(buffer.data(), static_cast<size_t>(n));
    sha.add(chunk);
    if (auto w = write_all(out, chunk); !w) {
      st = fail("write " + label + ": " + w.error());
      break;
    }
  }
  ::close(in);
  if (st) start_writeback(out);
  if (::close(out) != 0 && st) st = fail("write " + label + ": " + os_error());
  if (!st) return st;
  if (sha.hex() != expected_hash) return changed();
  return {};
}

Result<int> Staging::open_file(std::string_view name) {
  auto path = PELMORA_TRY(prepare_path(name));
  unlink_existing(path);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail("write " + std::string(name) + ": " + os_error());
  return fd;
}

Status Staging::close_file(std::string_view name, int fd) {
  start_writeback(fd);
  if (::close(fd) != 0) return fail("write " + std::string(name) + ": " + os_error());
  return {};
}

Status Staging::add_checked_file(std::string_view name, const fs::path& source,
                                 std::string_view expected_hash, const FileIdentity& checked) {
  if (is_page(name)) return add_file(name, source, expected_hash);
  const std::string label(name);
  auto path = PELMORA_TRY(prepare_path(name));
  unlink_existing(path);
  if (::link(source.c_str(), path.c_str()) != 0) {
    // No links here (another file system, a link limit): the checked copy instead.
    files_.pop_back();
    return add_file(name, source, expected_hash);
  }
  auto now = identity_of(path);
  if (!now) return fail(label + ": " + now.error());
  if (*now != checked) return fail(label + " changed on disk");
  return {};
}

Status Staging::flush() const {
  // Data first, many files at once so the file system can commit them together, then the
  // directories that name them.
  std::atomic<size_t> next{0};
  std::mutex mutex;
  Status result;
  auto work = [&] {
    for (size_t i = next++; i < files_.size(); i = next++) {
      if (auto st = sync_path(files_[i], false); !st) {
        std::lock_guard lock(mutex);
        if (result) result = st;
      }
    }
  };
  std::vector<std::thread> threads;
  try {
    for (size_t t = 1; t < std::min<size_t>(files_.size(), kFlushThreads); ++t)
      threads.emplace_back([&work] {
        common::ThreadSignalStack signal_stack;
        work();
      });
  } catch (const std::system_error&) {
    // Fewer threads still flush every file.
  }
  work();
  for (auto& t : threads) t.join();
  if (!result) return result;
  for (const fs::path& dir : directories_)
    if (auto st = sync_path(dir, true); !st) return st;
  return sync_path(tmp_, true);
}

Status Staging::finish() {
  if (already_) return {};
  std::error_code ec;
  if (!fs::is_regular_file(tmp_ / "index.html", ec)) return fail("bundle has no index.html");
  if (auto st = write_file(tmp_ / kCspFile, encode_hash_record(record_)); !st) return st;
  files_.push_back(tmp_ / kCspFile);
  // The files reach the disk before the directory appears under its version's name.
  if (auto st = flush(); !st) return st;
  if (replace_at_finish_) {
    std::error_code ec;
    fs::remove_all(target_, ec);
  }
  if (::rename(tmp_.c_str(), target_.c_str()) != 0)
    return fail("activate staged bundle: " + os_error());
  return {};
}

void Staging::abandon() {
  if (already_) return;
  std::error_code ec;
  fs::remove_all(tmp_, ec);
}

Status stage_entries(const fs::path& bundles, std::string_view version,
                     std::span<const bundle_zip::Entry> entries) {
  auto staging = PELMORA_TRY(Staging::begin(bundles, version));
  if (staging.already_staged()) return {};
  for (const auto& entry : entries)
    if (auto st = staging.add(entry.name, entry.data); !st) return st;
  return staging.finish();
}

Status stage(const fs::path& bundles, std::string_view version, std::string_view archive) {
  auto entries = PELMORA_TRY(bundle_zip::read(archive));
  return stage_entries(bundles, version, entries);
}
namespace {
// Writes each entry of an archive as it is decoded; the staging starts with the first entry,
// so an archive that fails before it leaves the disk alone. After the first staging failure it
// only lets the archive be read to its end, so that a failure of the archive itself still wins.
class StageEntries final : public bundle_zip::EntryVisitor {
 public:
  using Start = std::function<Staging*()>;
  explicit StageEntries(Start start) : start_(std::move(start)) {}
  ~StageEntries() override { close_open(); }
  StageEntries(const StageEntries&) = delete;
  StageEntries& operator=(const StageEntries&) = delete;

  void begin(const std::string& name, uint64_t) override {
    name_ = name;
    page_.clear();
    Staging* staging = failure_ ? nullptr : start_();
    writing_ = staging != nullptr;
    if (!writing_ || is_page(name)) return;
    auto fd = staging->open_file(name);
    if (!fd) return fail_with(fd.error());
    fd_ = *fd;
  }
  void data(std::string_view piece) override {
    if (!writing_) return;
    if (is_page(name_)) {
      page_.append(piece);
    } else if (auto st = write_all(fd_, piece); !st) {
      fail_with("write " + name_ + ": " + st.error());
    }
  }
  void end() override {
    if (!writing_) return;
    Staging* staging = start_();
    Status st = is_page(name_) ? staging->add(name_, page_)
                               : staging->close_file(name_, std::exchange(fd_, -1));
    if (!st) fail_with(st.error());
    page_.clear();
    page_.shrink_to_fit();
  }
  // A staging failure, first of all: the staging could not even start.
  void fail_with(std::string error) {
    close_open();
    writing_ = false;
    if (!failure_) failure_ = std::move(error);
  }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  void close_open() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

  Start start_;
  std::string name_;
  std::string page_;
  int fd_ = -1;
  bool writing_ = false;
  std::optional<std::string> failure_;
};
}  // namespace

Status stage_file(const fs::path& bundles, std::string_view version, const fs::path& archive) {
  std::error_code ec;
  const bool had_bundles = fs::exists(bundles, ec);
  std::optional<Result<Staging>> staging;
  StageEntries* visitor = nullptr;
  // Starts the staging once; the version directory stays until the archive has been read
  // whole and staged. Null while nothing is to be written.
  auto start = [&]() -> Staging* {
    if (!staging) {
      staging.emplace(Staging::begin(bundles, version, /*sources_inside=*/true));
      if (!*staging) visitor->fail_with(staging->error());
    }
    return *staging && !(*staging)->already_staged() ? &**staging : nullptr;
  };
  StageEntries entries(start);
  visitor = &entries;
  if (auto read = bundle_zip::walk_file(archive, entries); !read) {
    if (staging && *staging) (*staging)->abandon();
    if (!had_bundles) fs::remove(bundles, ec);  // only when nothing else is in it
    return read;
  }
  Staging* target = start();
  if (entries.failure() && !target && !(staging && *staging)) return fail(*entries.failure());
  if (!target) return {};
  auto failed = [&](std::string error) -> Status {
    // As if the version directory had been cleared before writing: it is gone after a
    // staging failure, and the temporary directory holds what was written.
    fs::remove_all(bundles / version, ec);
    return fail(std::move(error));
  };
  if (entries.failure()) return failed(*entries.failure());
  if (auto st = target->finish(); !st) return failed(st.error());
  return {};
}
}  // namespace update
