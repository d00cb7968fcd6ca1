// The preferences store: "desktop-prefs.json" in the per-user configuration directory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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

// The strict reader of the file's text: nothing on any deviation from the format.
std::optional<Prefs> parse(std::string_view text);
// The file's exact text: indented by two blanks, no final line feed.
std::string serialize(const Prefs& prefs);

class Store {
 public:
  // Never fails and never writes: an unreadable file gives the defaults.
  static Store open(std::optional<std::filesystem::path> dir);
  Prefs get() const;

  Store(Store&& other) noexcept;
  Store() = default;

  // Applies `change` under the mutex, writes the file when the record changed and
  // returns the record after the change. The lock is held across the write so that
  // writes never interleave.
  template <typename F>
  Prefs update(F&& change) {
    std::lock_guard lock(mutex_);
    Prefs next = prefs_;
    change(next);
    if (next == prefs_) return prefs_;
    prefs_ = next;
    save_locked();
    return prefs_;
  }

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  void save_locked() const;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> path_;
  Prefs prefs_;
};
}  // namespace prefs
