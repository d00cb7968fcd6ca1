// The preferences store: "desktop-prefs.json" in the per-user configuration directory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace prefs {
struct SavedWindow {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool maximized = false;
  bool operator==(const SavedWindow&) const = default;
};

struct Prefs {
  bool close_to_tray = true;
  bool tray_notice_seen = false;
  std::optional<SavedWindow> window;
  bool operator==(const Prefs&) const = default;
};

class Store {
 public:
  static Store open(std::optional<std::filesystem::path> dir);
  Prefs get() const;

  Store(Store&& other) noexcept;
  Store() = default;

  // Applies `change` under the mutex and writes the file when the record changed.
  template <typename F>
  void update(F&& change) {
    std::lock_guard lock(mutex_);
    Prefs next = prefs_;
    change(next);
    if (next == prefs_) return;
    prefs_ = next;
    save_locked();
  }

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  void save_locked() const;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> path_;
  Prefs prefs_;
};
}  // namespace prefs
