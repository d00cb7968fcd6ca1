#include "update/per_file_update.hpp"

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "common/log.hpp"
#include "common/posix_file.hpp"
#include "common/signal_stack.hpp"
#include "common/utf8.hpp"
#include "update/file_hash.hpp"
#include "update/parallel.hpp"
#include "update/signature.hpp"
#include "update/staging.hpp"

namespace update {
namespace fs = std::filesystem;
using common::fail;
using common::Status;
using namespace std::chrono_literals;

// Sends stored objects to the disk on threads of its own while later objects download, so that
// the flush before the staged version is published finds little left to write. A large object
// is flushed whole; a small one only has its writing started, as one flush per small file costs
// more in commits of the file system than its bytes, and the final flush commits them together.
class ObjectFlusher {
 public:
  ObjectFlusher() {
    try {
      for (size_t i = 0; i < kObjectsInFlight; ++i)
        threads_.emplace_back([this] {
          common::ThreadSignalStack signal_stack;
          run();
        });
    } catch (const std::system_error&) {
      // Fewer threads, or none: staging's own flush then does the rest.
    }
  }
  ~ObjectFlusher() { finish(); }
  ObjectFlusher(const ObjectFlusher&) = delete;
  ObjectFlusher& operator=(const ObjectFlusher&) = delete;

  void add(fs::path path) {
    std::lock_guard lock(mutex_);
    if (threads_.empty()) return;
    queue_.push_back(std::move(path));
    wake_.notify_one();
  }
  // Returns when every object added so far has been handled.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      wake_.notify_all();
    }
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
    threads_.clear();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return done_ || !queue_.empty(); });
      if (queue_.empty()) return;
      fs::path path = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // Only a head start: a file that cannot be flushed here is flushed, or reported, by
      // staging.
      if (auto fd = common::open_file(path, O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (::fstat(fd->get(), &st) == 0 && st.st_size < kFlushedWhole)
          ::sync_file_range(fd->get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        else
          ::fdatasync(fd->get());
      }
      lock.lock();
    }
  }

  static constexpr off_t kFlushedWhole = 1 << 20;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<fs::path> queue_;
  bool done_ = false;
  std::vector<std::thread> threads_;
};

namespace {
void pause(const PerFileOptions& options, std::chrono::nanoseconds wait) {
  if (options.sleep)
    options.sleep(wait);
  else
    std::this_thread::sleep_for(wait);
}

Status write_object(const fs::path& objects, std::string_view hash, std::string_view body) {
  std::error_code ec;
  fs::create_directories(objects, ec);
  if (ec) return fail(ec.message());
  fs::path tmp = objects / (std::string(hash) + ".tmp");
  {
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return fail(common::os_error(errno));
    size_t n = std::fwrite(body.data(), 1, body.size(), f);
    int err = n == body.size() ? 0 : errno;
    if (std::fclose(f) != 0 && err == 0) err = errno;
    if (err != 0) return fail(common::os_error(err));
  }
  fs::rename(tmp, objects / hash, ec);
  if (ec) return fail(ec.message());
  return {};
}
}  // namespace

std::map<std::string, fs::path> local_files_by_hash(const fs::path& root) {
  std::map<std::string, fs::path> index;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    for (const auto& entry : it) {
      std::error_code e;
      // Links to directories are not followed, so the walk cannot loop.
      if (!entry.is_symlink(e) && entry.is_directory(e)) {
        stack.push_back(entry.path());
        continue;
      }
      const fs::path& path = entry.path();
      if (path.extension() == ".html" || path.filename() == kCspFile) continue;
      auto hash = sha256_file_hex(path);
      if (hash) index.emplace(*hash, path);
    }
  }
  return index;
}

bool cached_object(const fs::path& objects, std::string_view hash) {
  fs::path path = objects / hash;
  auto digest = sha256_file_hex(path);
  if (!digest) return false;
  if (*digest == hash) return true;
  std::error_code ec;
  fs::remove(path, ec);
  return false;
}

Status fetch_object(const HttpClient& client, std::string_view url, std::string_view hash,
                    std::string_view name, const fs::path& objects, ObjectProgress& progress,
                    const PerFileOptions& options) {
  std::chrono::nanoseconds delay = 600ms;
  std::string body;
  for (int attempt = 1;; ++attempt) {
    auto got = fetch_small(client, url);
    Status st;
    if (!got)
      st = fail(got.error());
    else if (common::sha256_hex(*got) != hash)
      st = fail(std::string(name) + " does not match its hash");
    if (st) {
      body = std::move(*got);
      break;
    }
    if (attempt == kObjectAttempts) return st;
    pause(options, delay);
    delay = std::min<std::chrono::nanoseconds>(delay * 2, 8s);
  }
  if (auto st = write_object(objects, hash, body); !st) return st;
  if (progress.flusher) progress.flusher->add(objects / hash);
  uint64_t now = progress.counter.fetch_add(body.size()) + body.size();
  if (progress.sink) progress.sink(now, std::max(progress.total, now));
  return {};
}

Status stage_files(const PerFileRequest& request, const HttpClient& client,
                   const std::vector<ManifestEntry>& entries, const PerFileOptions& options) {
  const auto local = local_files_by_hash(request.local_root);

  std::vector<const ManifestEntry*> needed;
  std::set<std::string_view> taken;
  uint64_t total = 0;
  for (const ManifestEntry& e : entries) {
    if (local.contains(e.hash) || !taken.insert(e.hash).second) continue;
    needed.push_back(&e);
    // Saturates, so any sum past the limit stays past it.
    total = e.size > kDownloadLimit - std::min(total, kDownloadLimit) ? kDownloadLimit + 1
                                                                      : total + e.size;
  }
  if (total > kDownloadLimit) return fail(std::string(kTooLarge));

  const fs::path objects = request.bundles / ".objects";
  std::vector<const ManifestEntry*> missing;
  uint64_t cached_bytes = 0;
  for (const ManifestEntry* e : needed) {
    if (cached_object(objects, e->hash))
      cached_bytes += e->size;
    else
      missing.push_back(e);
  }
  common::log::write("Pelmora: bundle " + request.version + ": " + std::to_string(missing.size()) +
                     " of " + std::to_string(entries.size()) + " files to download (" +
                     std::to_string(total) + " bytes, " + std::to_string(cached_bytes) +
                     " already here)");

  ObjectFlusher flusher;
  ObjectProgress progress;
  progress.flusher = &flusher;
  progress.counter = cached_bytes;
  progress.total = total;
  progress.sink = request.progress;
  if (progress.sink) progress.sink(cached_bytes, total);

  auto failed = run_limited(missing.size(), kObjectsInFlight, [&](size_t i) {
    const ManifestEntry& e = *missing[i];
    return fetch_object(client, request.objects_url + e.hash, e.hash, e.name, objects, progress,
                        options);
  });
  flusher.finish();
  if (failed) return fail(*failed);

  // Every source is read and checked before anything in the store is removed: the version
  // directory being replaced may hold sources itself. Files are streamed, never held whole.
  auto source = [&](const ManifestEntry& e) {
    auto it = local.find(e.hash);
    return it != local.end() ? it->second : objects / e.hash;
  };
  // Checked eight at a time; the first failure in manifest order is the one reported.
  std::vector<FileIdentity> checked(entries.size());
  std::vector<std::optional<std::string>> failures(entries.size());
  (void)run_limited(entries.size(), kObjectsInFlight, [&](size_t i) -> Status {
    const ManifestEntry& e = entries[i];
    const fs::path path = source(e);
    auto before = identity_of(path);
    if (!before) return failures[i] = e.name + ": " + before.error(), Status{};
    auto digest = sha256_file_hex(path);
    if (!digest) return failures[i] = e.name + ": " + digest.error(), Status{};
    auto after = identity_of(path);
    if (*digest != e.hash || !after || *after != *before)
      return failures[i] = e.name + " changed on disk", Status{};
    checked[i] = *before;
    return {};
  });
  for (const auto& failure : failures)
    if (failure) return fail(*failure);
  auto staging = Staging::begin(request.bundles, request.version, /*sources_inside=*/true);
  if (!staging) {
    std::error_code ec;
    fs::remove_all(request.bundles / (request.version + ".tmp"), ec);
    return fail(staging.error());
  }
  // Checked files are linked, not copied; each must still be the file that was checked.
  for (size_t i = 0; i < entries.size(); ++i) {
    const ManifestEntry& e = entries[i];
    if (staging->already_staged()) break;
    if (auto st = staging->add_checked_file(e.name, source(e), e.hash, checked[i]); !st) {
      staging->abandon();
      return st;
    }
  }
  if (auto st = staging->finish(); !st) {
    staging->abandon();
    return st;
  }
  std::error_code ec;
  fs::remove_all(objects, ec);
  return {};
}

Status stage_from_manifest(const PerFileRequest& request, const PerFileOptions& options) {
  if (request.objects_url.size() < 8 || !is_https(request.objects_url))
    return fail("objects URL must be https");
  auto client = PELMORA_TRY(http_client(options.limits));
  auto manifest = PELMORA_TRY(fetch_small(client, request.manifest_url));
  auto signature = PELMORA_TRY(fetch_small(client, request.manifest_url + ".sig"));
  if (auto st = verify_with(options.public_key, manifest, common::utf8::lossy(signature)); !st)
    return st;
  if (!common::utf8::valid(manifest)) return fail("manifest is not UTF-8");
  auto entries = PELMORA_TRY(parse_manifest(manifest, request.version));
  return stage_files(request, client, entries, options);
}
}  // namespace update
