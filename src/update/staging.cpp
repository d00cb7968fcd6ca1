#include "update/staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <utility>

#include "common/debug_format.hpp"
#include "common/html_rewrite.hpp"
#include "common/posix_file.hpp"
#include "common/sha256.hpp"
#include "update/bundle.hpp"
#include "update/file_hash.hpp"
#include "update/parallel.hpp"
#include "update/safe_name.hpp"

namespace update {
namespace fs = std::filesystem;
using common::fail;
using common::Result;
using common::Status;

namespace {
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

constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;

// Creates the file afresh and writes all bytes; the system error text on failure.
Status write_file(const fs::path& path, std::string_view data) {
  unlink_existing(path);
  common::Fd fd = PELMORA_TRY(common::open_file(path, kWriteFlags, 0666));
  Status st = common::write_all(fd.get(), data);
  if (st) start_writeback(fd.get());
  if (auto closed = fd.close(); !closed && st) st = closed;
  return st;
}

// Flushes at once while publishing a staged version.
constexpr size_t kFlushThreads = 32;

// The data of one file, opened read-only.
Status sync_file(const fs::path& path) {
  const common::Fd fd = PELMORA_TRY(common::open_file(path, O_RDONLY | O_CLOEXEC));
  if (::fdatasync(fd.get()) != 0) return fail(common::os_error(errno));
  return {};
}
}  // namespace

Result<FileIdentity> identity_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(common::os_error(errno));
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
  auto in = common::open_file(source, O_RDONLY | O_CLOEXEC);
  if (!in) return fail(label + ": " + in.error());
  const fs::path path = PELMORA_TRY(prepare_path(name));
  unlink_existing(path);
  auto out = common::open_file(path, kWriteFlags, 0666);
  if (!out) return fail("write " + label + ": " + out.error());
  Sha256Stream sha;
  std::vector<char> buffer(1 << 20);
  Status st;
  for (;;) {
    ssize_t n = ::read(in->get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      st = fail(label + ": " + common::os_error(errno));
      break;
    }
    std::string_view chunk(buffer.data(), static_cast<size_t>(n));
    sha.add(chunk);
    if (auto w = common::write_all(out->get(), chunk); !w) {
      st = fail("write " + label + ": " + w.error());
      break;
    }
  }
  in->reset();
  if (st) start_writeback(out->get());
  if (auto closed = out->close(); !closed && st)
    st = fail("write " + label + ": " + closed.error());
  if (!st) return st;
  if (sha.hex() != expected_hash) return changed();
  return {};
}

Result<common::Fd> Staging::open_file(std::string_view name) {
  auto path = PELMORA_TRY(prepare_path(name));
  unlink_existing(path);
  auto fd = common::open_file(path, kWriteFlags, 0666);
  if (!fd) return fail("write " + std::string(name) + ": " + fd.error());
  return fd;
}

Status Staging::close_file(std::string_view name, common::Fd fd) {
  start_writeback(fd.get());
  if (auto closed = fd.close(); !closed)
    return fail("write " + std::string(name) + ": " + closed.error());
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
  if (auto failed = run_limited(files_.size(), kFlushThreads,
                                [this](size_t i) { return sync_file(files_[i]); }))
    return fail(*failed);
  for (const fs::path& dir : directories_)
    if (auto st = common::fsync_directory(dir); !st) return st;
  return common::fsync_directory(tmp_);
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
    return fail("activate staged bundle: " + common::os_error(errno));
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
    fd_ = std::move(*fd);
  }
  void data(std::string_view piece) override {
    if (!writing_) return;
    if (is_page(name_)) {
      page_.append(piece);
    } else if (auto st = common::write_all(fd_.get(), piece); !st) {
      fail_with("write " + name_ + ": " + st.error());
    }
  }
  void end() override {
    if (!writing_) return;
    Staging* staging = start_();
    Status st =
        is_page(name_) ? staging->add(name_, page_) : staging->close_file(name_, std::move(fd_));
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
  void close_open() { fd_.reset(); }

  Start start_;
  std::string name_;
  std::string page_;
  common::Fd fd_;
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
