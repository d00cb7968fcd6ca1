// The state record "state.json": which bundle is served, its trial, and versions that failed.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {
struct Pointer {
  std::optional<std::string> current;   // none: the embedded catalog
  std::optional<std::string> previous;  // served again if current never confirms a start
  bool pending = false;                 // current has not confirmed a start yet
  bool tried = false;                   // current has had its one trial start
  std::vector<std::string> failed;      // never confirmed, oldest first
  bool operator==(const Pointer&) const = default;
};

inline constexpr std::size_t kMaxFailed = 64;

// One compact object with the five members in their fixed order.
std::string encode_state(const Pointer& pointer);

// Nothing when the file is unreadable: the caller uses the default record.
std::optional<Pointer> parse_state(std::string_view text);

// Start-up: gives a pending bundle its trial, or rolls back one that had it. Gives the
// roll-back warning when it rolls back.
std::optional<std::string> start_up(Pointer& pointer);

// A newly installed version becomes current and pending.
void record_install(Pointer& pointer, std::string_view version);

// The page confirmed that the current bundle started.
void confirm_start(Pointer& pointer);
}  // namespace update
