// The "pelmora-update-progress" event and its payload.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace update {
inline constexpr std::string_view kProgressEvent = "pelmora-update-progress";

struct Progress {
  std::string part;  // "shell", "game" or "bundle"
  uint64_t received = 0;
  uint64_t total = 0;
  bool operator==(const Progress&) const = default;
};

// {"part":..,"received":..,"total":..}, keys in that order.
nlohmann::json progress_json(const Progress& progress);

// Emits the event to the window "main" from the main thread; a failure to deliver is ignored.
void send_progress(shell::App& app, const Progress& progress);

// What a download reports through: received and total bytes.
using ProgressSink = std::function<void(uint64_t received, uint64_t total)>;
// A sink that sends every report to the page under `part`.
ProgressSink progress_to_page(shell::App& app, std::string part);
}  // namespace update
