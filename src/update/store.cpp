/*
 * Holds the bundle store: the state record, the served bundle and the set of versions being
 * installed, each behind its own lock. It also loads from and saves to the bundles directory and
 * removes version directories nobody needs. load reads "state.json", runs the start-up step, loads
 * the current bundle and saves the result before returning. An install registers a guard through
 * begin_install. prune holds the registry mutex for its whole run, so it sees one consistent set
 * of current, previous and in-flight versions before deleting anything.
 */
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "common/atomic_file.hpp"
#include "common/log.hpp"
#include "common/posix_file.hpp"
#include "common/utf8.hpp"
#include "update/store_location.hpp"
#include "update/updates.hpp"
#include "update/version.hpp"

namespace update {
namespace fs = std::filesystem;

struct InstallGuard::Registry {
  // Held across a whole prune; registering an install waits for it.
  std::mutex mutex;
  // Maps each version name to the number of live guards for it. The entry goes away when its count
  // reaches zero, so two overlapping installs of one version both protect it.
  std::map<std::string, int> versions;
};

struct Updates::Inner {
  std::optional<fs::path> directory;
  mutable std::mutex pointer_mutex;
  Pointer pointer;
  mutable std::shared_mutex served_mutex;
  std::shared_ptr<const Bundle> served;
  bool embedded_game = true;
  // Held across the whole write, so concurrent saves cannot interleave on "state.json.tmp".
  mutable std::mutex save_mutex;
  mutable InstallGuard::Registry installs;
};

Updates Updates::open(std::string_view identifier) {
  return open_in(bundles_directory(identifier));
}

Updates Updates::open_in(std::optional<fs::path> directory) {
  return load(std::move(directory));
}

Updates Updates::load(std::optional<fs::path> directory) {
  Pointer pointer;
  if (directory) {
    // A missing, unreadable or malformed file gives the default record: no current version and
    // nothing pending.
    if (auto text = common::read_file(*directory / "state.json", common::FileKinds::regular_only))
      pointer = parse_state(*text).value_or(Pointer{});
  }
  // start_up runs before any bundle is loaded, so after a roll-back the previous version is the
  // one loaded.
  if (auto warning = start_up(pointer)) common::log::write(*warning);

  std::shared_ptr<const Bundle> served;
  if (pointer.current) {
    std::optional<Bundle> bundle;
    // The version is checked against the digit-and-dot rule before it is joined onto the
    // directory. A record text containing a slash or any other character never becomes a path.
    if (directory && valid_version(*pointer.current))
      bundle = load_bundle(*directory / *pointer.current);
    if (bundle)
      served = std::make_shared<const Bundle>(std::move(*bundle));
    else
      pointer = Pointer{};
  }

  Updates updates;
  updates.inner_ = std::make_unique<Inner>();
  updates.inner_->directory = std::move(directory);
  updates.inner_->pointer = std::move(pointer);
  updates.inner_->served = std::move(served);
  // Saving right away puts the tried flag set by start_up on disk before the page runs. A crash
  // before confirmation then counts as the failed trial on the next open.
  updates.save();
  return updates;
}

Updates::Updates(Updates&&) noexcept = default;
Updates& Updates::operator=(Updates&&) noexcept = default;
Updates::~Updates() = default;

void Updates::set_embedded_game(bool present) {
  inner_->embedded_game = present;
}
bool Updates::embedded_game() const {
  return inner_->embedded_game;
}

const std::optional<fs::path>& Updates::directory() const {
  return inner_->directory;
}

Pointer Updates::pointer() const {
  std::lock_guard lock(inner_->pointer_mutex);
  return inner_->pointer;
}

void Updates::change_pointer(const std::function<void(Pointer&)>& change) {
  std::lock_guard lock(inner_->pointer_mutex);
  // The callback runs with the non-recursive pointer mutex held. Calling pointer(), change_pointer
  // or save from inside it would lock that mutex again.
  change(inner_->pointer);
}

void Updates::save() const {
  if (!inner_->directory) return;
  std::lock_guard saving(inner_->save_mutex);
  // The record is copied only after the save mutex is taken, so a save that had to wait writes
  // whatever is latest at that moment.
  const std::string bytes = encode_state(pointer());
  common::ignore(common::write_file_atomic(*inner_->directory / "state.json", bytes),
                 "a failure leaves the previous file; the record in memory stays authoritative");
}

std::shared_ptr<const Bundle> Updates::served() const {
  std::shared_lock lock(inner_->served_mutex);
  return inner_->served;
}

void Updates::serve(std::shared_ptr<const Bundle> bundle) {
  std::shared_ptr<const Bundle> old;
  {
    std::unique_lock lock(inner_->served_mutex);
    // Readers holding the shared lock get their own shared_ptr copy. A bundle still in use by a
    // reader stays alive after this swap.
    old = std::exchange(inner_->served, std::move(bundle));
  }
  // The old bundle is released here, outside the lock, when no reader holds it.
}

InstallGuard Updates::begin_install(std::string version) const {
  std::lock_guard lock(inner_->installs.mutex);
  // Taking the registry mutex makes this wait for a running prune. Any version registered after it
  // returns is protected from the next prune.
  ++inner_->installs.versions[version];
  return InstallGuard(&inner_->installs, std::move(version));
}

InstallGuard::InstallGuard(Registry* registry, std::string version)
    : registry_(registry), version_(std::move(version)) {}

InstallGuard::InstallGuard(InstallGuard&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)), version_(std::move(other.version_)) {}

InstallGuard::~InstallGuard() {
  if (!registry_) return;
  std::lock_guard lock(registry_->mutex);
  auto it = registry_->versions.find(version_);
  if (it != registry_->versions.end() && --it->second == 0) registry_->versions.erase(it);
}

namespace {
// The names in `dir`, or nothing when it cannot be listed. A read that fails is skipped and
// the listing goes on; the standard directory iterator would end at the first one. A
// directory that fails again and again at the same place ends the listing instead of
// spinning.
std::optional<std::vector<std::string>> list_names(const fs::path& dir) {
  constexpr int kFailuresInARow = 16;
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return std::nullopt;
  std::vector<std::string> names;
  for (int failures = 0; failures < kFailuresInARow;) {
    // readdir returns null both at the end and on error. Only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (!entry) {
      if (errno == 0) break;
      ++failures;
      continue;
    }
    // Only consecutive failures count: any successful read starts the count of 16 again.
    failures = 0;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}
}  // namespace

bool kept_by_prune(std::string_view name, const std::vector<std::string>& versions,
                   const std::vector<std::string>& installing) {
  // The store's own working directories are always kept.
  if (name == ".objects" || name == ".partial") return true;
  if (std::find(versions.begin(), versions.end(), name) != versions.end()) return true;
  for (const std::string& version : installing)
    if (name == version || name == version + ".tmp") return true;
  return false;
}

void Updates::prune(const std::vector<std::string>& keep) const {
  if (!inner_->directory) return;
  // Lock order: install, then pointer. An install records its version as current before it
  // drops its guard, so whatever finished before this point is current by now.
  std::lock_guard installs(inner_->installs.mutex);
  // Versions are collected under the registry mutex, so a current recorded by a just-finished
  // install is included.
  std::vector<std::string> versions = keep;
  const Pointer now = pointer();
  if (now.current) versions.push_back(*now.current);
  if (now.previous) versions.push_back(*now.previous);
  std::vector<std::string> installing;
  for (const auto& [version, count] : inner_->installs.versions) installing.push_back(version);

  const auto names = list_names(*inner_->directory);
  if (!names) return;
  std::vector<fs::path> doomed;
  for (const std::string& name : *names) {
    // Matching uses the lossy UTF-8 form of the name, but the path to remove is built from the raw
    // bytes.
    if (kept_by_prune(common::utf8::lossy(name), versions, installing)) continue;
    const fs::path path = *inner_->directory / name;
    std::error_code kind;
    // Only directories are removed. Plain files such as "state.json" and "shell-pending" stay, and
    // an error from the type check counts as not a directory.
    if (fs::is_directory(path, kind)) doomed.push_back(path);
  }
  // Every name is classified before the first removal starts.
  for (const fs::path& path : doomed) {
    std::error_code removal;
    // Removal errors are ignored. A directory that resists stays until a later prune.
    fs::remove_all(path, removal);
  }
}
}  // namespace update
