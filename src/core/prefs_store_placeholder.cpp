// Stand-in for the preferences store so the executable links before the real one lands:
// weak, so the tray library's definitions replace these as soon as they exist.
#include "tray/prefs.hpp"

namespace prefs {
[[gnu::weak]] Store Store::open(std::optional<std::filesystem::path> dir) {
  Store store;
  if (dir) store.path_ = *dir / "desktop-prefs.json";
  return store;
}
[[gnu::weak]] Prefs Store::get() const {
  std::lock_guard lock(mutex_);
  return prefs_;
}
[[gnu::weak]] Store::Store(Store&& other) noexcept
    : path_(std::move(other.path_)), prefs_(other.prefs_) {}
[[gnu::weak]] void Store::save_locked() const {}
}  // namespace prefs
