// The tray timing bench: how long the tray popup takes from the decision to open it until its
// page has painted, for a popup that is only shown and for one created for every open.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/app.hpp"
#include "tray/placement.hpp"

namespace tray_menu::bench {
using Millis = std::chrono::milliseconds;

enum class Signal { Ready, Painted };
// Sends one message on that signal's channel in bench mode; otherwise nothing.
void signal(Signal which);
// Shows and focuses a bench popup window, else "bench only".
common::Status pelmora_tray_bench_show(shell::Window& window);

// The run count of "PELMORA_TRAY_BENCH": an optional "+" and decimal digits that fit in 64 bits;
// any other text gives 30.
uint64_t count_of(std::string_view text);
// "PELMORA_TRAY_BENCH_IDLE" counts only when it is exactly "1".
bool idle_hidden(const char* value);

// One way's statistics: the samples sorted, quantiles at rounded indexes, null without samples.
nlohmann::json stats(std::vector<double> samples);
nlohmann::json report(std::vector<double> created_per_open, bool idle_hidden,
                      std::vector<double> prewarmed);

// The fixed status that show mode puts into the popup, at `now_ms` milliseconds since 1970.
nlohmann::json demo_status(uint64_t now_ms);
// Puts the demonstration status into the tray state and pushes it to the popup (main thread).
void sample(shell::App& app);
// The show-mode line without its line feed: the tray icon's anchor and the popup's place.
std::string show_line(const std::optional<Anchor>& icon, const std::optional<Rect>& placed);

// The receiving end of a signal's channel; the messages carry nothing.
class Receiver {
 public:
  struct Channel;
  explicit Receiver(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  // Takes one message, waiting at most `timeout` for it.
  bool wait(Millis timeout);
  // Discards every message already waiting.
  void drain();

 private:
  std::shared_ptr<Channel> channel_;
};

// Installs a fresh channel for the signal; messages sent before are lost.
Receiver listen(Signal which);

// Pauses and time-outs of a run.
struct Timing {
  Millis ready_wait{30000};
  Millis settle{1500};
  Millis gap{400};
  Millis prewarmed_paint_wait{5000};
  Millis build_wait{10000};
  Millis cold_paint_wait{10000};
  Millis show_pause{800};
  // How long the bench waits for the main thread to answer a monitor query.
  Millis query_wait{10000};
};

// The bench thread's body, on the calling thread. A measuring run writes the report and asks
// the application to exit with 0; show mode opens the popup and returns.
void run_bench(shell::App& app, const std::string& text, Receiver ready, Receiver painted,
               const Timing& timing = {});

// Reads the variable, listens for READY and PAINTED and starts the bench thread.
void start(shell::App& app);
}  // namespace tray_menu::bench
