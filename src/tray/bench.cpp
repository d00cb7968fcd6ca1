/*
 * Measures how fast the tray menu window paints, driven by the PELMORA_TRAY_BENCH variable. start
 * spawns a detached worker that waits for the Ready signal, then either opens the menu once for a
 * "show-" text, or times prewarmed rounds (hide and reopen the existing menu) and cold rounds
 * (build a fresh hidden window). Each open is timed to the next Painted signal. All window work is
 * posted to the main thread with run_on_main, while signals reach the worker through counting
 * channels held in one slot per signal. Finally the worker writes a JSON report and exits the app.
 */
#include "tray/bench.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/signal_stack.hpp"
#include "common/utf8.hpp"
#include "shell/fatal.hpp"
#include "tray/tray_icon.hpp"
#include "tray/tray_menu.hpp"

namespace tray_menu::bench {
// A counting semaphore: signal adds one and notifies, wait takes one, drain drops all.
struct Receiver::Channel {
  std::mutex mutex;
  std::condition_variable arrived;
  uint64_t waiting = 0;  // messages sent and not yet taken
};

namespace {
using Clock = std::chrono::steady_clock;
using Channel = Receiver::Channel;

constexpr uint64_t kDefaultCount = 30;
// Cold rounds build a new window each, so at most this many run whatever the requested count.
constexpr uint64_t kMaxColdRounds = 10;
constexpr std::string_view kShowPrefix = "show-";
constexpr std::string_view kColdPrefix = "tray-cold-";
// The height handed to position in show mode, the same as the cold window's height.
constexpr double kMenuHeight = 440;
constexpr const char* kColdScript =
    "window.__PELMORA_TRAY_BENCH__=true;window.__PELMORA_TRAY_COLD__=true;";

// The sending ends, one slot per signal; the lock is held only to swap or copy one.
struct Slot {
  std::mutex mutex;
  std::shared_ptr<Channel> sender;
};
// Function-local statics give each signal one slot for the process's life; listen replaces its
// sender, so only the newest receiver gets signals.
Slot& slot(Signal which) {
  static Slot ready, painted;
  return which == Signal::Ready ? ready : painted;
}

const char* bench_variable() {
  const char* value = std::getenv("PELMORA_TRAY_BENCH");
  // Unset or not valid UTF-8 both count as unset.
  return value && common::utf8::valid(value) ? value : nullptr;
}

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock before the epoch gives 0 rather than wrapping.
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

// Runs `query` on the main thread and waits for its answer; none when it does not come.
template <typename T>
std::optional<T> ask_main(shell::App& app, std::function<std::optional<T>()> query,
                          Millis timeout) {
  // The promise is shared with the task, so a task that runs after the wait gave up still has
  // somewhere to put its answer. A task dropped unrun breaks the promise, which get reports as
  // future_error.
  auto answer = std::make_shared<std::promise<std::optional<T>>>();
  auto result = answer->get_future();
  app.run_on_main([answer, query = std::move(query)] { answer->set_value(query()); });
  if (result.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  try {
    return result.get();
  } catch (const std::future_error&) {
    return std::nullopt;  // the task was dropped without running
  }
}

// A 24-pixel square 180 pixels left of and 36 above the primary monitor's bottom-right corner.
Anchor measuring_anchor(const std::optional<shell::Monitor>& primary) {
  // Without a primary monitor a fixed anchor is used.
  if (!primary) return Anchor{1700, 1050, 24, 24};
  const Screen p = screen_of(*primary);
  const double s = p.scale;
  // For a screen at 0,0 of 1920 by 1080 at scale 1 this gives an anchor at 1740, 1044 of 24 by 24.
  return Anchor{p.x + p.width - 180 * s, p.y + p.height - 36 * s, 24 * s, 24 * s};
}

shell::WindowDefinition cold_window(const std::string& label) {
  shell::WindowDefinition d;
  d.label = label;
  d.url = "__tray/index.html";
  d.width = 340;
  d.height = 440;
  d.visible = false;
  d.decorations = false;
  d.always_on_top = true;
  d.skip_taskbar = true;
  d.init_scripts = {kColdScript};
  return d;
}

std::vector<double> prewarmed_rounds(shell::App& app, uint64_t count, const Anchor& anchor,
                                     Receiver& painted, const Timing& timing) {
  std::vector<double> samples;
  for (uint64_t i = 0; i < count; ++i) {
    // Hide, pause, then drain, so a paint left from an earlier round is not taken as this one's.
    // The start time is taken before posting the open, so each sample includes the main thread's
    // queue delay.
    app.run_on_main([&app] { hide(app); });
    std::this_thread::sleep_for(timing.gap);
    painted.drain();
    const auto start = Clock::now();
    app.run_on_main([&app, anchor] { open(app, anchor, "menu"); });
    // A round with no paint in time gives no sample, so runs can be fewer than count.
    if (painted.wait(timing.prewarmed_paint_wait)) samples.push_back(millis_since(start));
  }
  app.run_on_main([&app] { hide(app); });
  return samples;
}

std::vector<double> cold_rounds(shell::App& app, uint64_t count, Receiver& painted,
                                const Timing& timing) {
  std::vector<double> samples;
  // The default count of 30 runs 10 cold rounds.
  const uint64_t rounds = std::min(count, kMaxColdRounds);
  for (uint64_t i = 0; i < rounds; ++i) {
    std::this_thread::sleep_for(timing.gap);
    painted.drain();
    const std::string label = std::string(kColdPrefix) + std::to_string(i);
    const auto start = Clock::now();
    // A fresh answer per round, so a late answer of an earlier round is never taken for it.
    auto built = ask_main<bool>(
        app,
        [&app, label] { return std::optional<bool>(bool(app.create_window(cold_window(label)))); },
        timing.build_wait);
    // A build that failed or did not answer in time skips the round: no sample and nothing to
    // destroy.
    if (!built.value_or(false)) continue;
    if (painted.wait(timing.cold_paint_wait)) samples.push_back(millis_since(start));
    // The window is destroyed whether or not its paint arrived, so the next round starts without
    // it.
    app.run_on_main([&app, label] {
      if (auto window = app.get_window(label))
        common::ignore(window->destroy(), "a window already gone needs no destroying");
    });
  }
  return samples;
}

void write_report(const nlohmann::json& report) {
  const char* out = std::getenv("PELMORA_TRAY_BENCH_OUT");
  // The file gets indented JSON; the single-line copy on standard output is written either way.
  if (out && common::utf8::valid(out)) {
    // A missing directory means no file: the report still goes to standard output.
    if (std::FILE* file = std::fopen(out, "wb")) {
      const std::string pretty = report.dump(2);
      (void)std::fwrite(pretty.data(), 1, pretty.size(), file);
      (void)std::fclose(file);
    }
  }
  const std::string line = report.dump() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void show_mode(shell::App& app, const std::string& text, const Timing& timing) {
  app.run_on_main([&app] { sample(app); });
  std::this_thread::sleep_for(timing.show_pause);
  // Only the exact text "show-notice" opens the notice view; any other "show-" text opens the
  // menu.
  const std::string view = text == "show-notice" ? "notice" : "menu";
  app.run_on_main([&app, view] {
    const std::optional<Anchor> icon = tray::icon_anchor(app);
    std::optional<Anchor> anchor = icon;
    // The tray icon's own place comes first, else a place derived from the primary monitor.
    // Without either, the line still goes to standard error as None and nothing opens.
    if (!anchor)
      if (auto primary = app.primary_monitor()) anchor = fallback_anchor(*primary);
    std::optional<Rect> placed;
    if (anchor) placed = position(app, *anchor, kMenuHeight);
    const std::string line = show_line(icon, placed) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (anchor) open(app, *anchor, view);
  });
}
}  // namespace

// An optional leading "+" is allowed. Empty text, any non-digit or overflow gives 30: "+12" gives
// 12, "12a" gives 30, and "0" gives 0, so no rounds run.
uint64_t count_of(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return kDefaultCount;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return kDefaultCount;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Checks value * 10 + digit would not pass UINT64_MAX before computing it.
    if (value > (UINT64_MAX - digit) / 10) return kDefaultCount;
    value = value * 10 + digit;
  }
  return value;
}

bool idle_hidden(const char* value) {
  return value != nullptr && std::string_view(value) == "1";
}

// Picks quantiles by rounding the index into the sorted samples. For 5 samples the median is index
// round(0.5 * 4) = 2 and p90 is round(3.6) = 4. With no samples every figure is null and runs is
// 0.
nlohmann::json stats(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  auto at = [&](double quantile) -> nlohmann::json {
    if (n == 0) return nullptr;
    const double index = std::round(quantile * static_cast<double>(n - 1));
    return samples[std::min(n - 1, static_cast<std::size_t>(std::max(0.0, index)))];
  };
  nlohmann::json out = nlohmann::json::object();
  out["maxMs"] = n ? nlohmann::json(samples.back()) : nlohmann::json(nullptr);
  out["medianMs"] = at(0.5);
  out["minMs"] = n ? nlohmann::json(samples.front()) : nlohmann::json(nullptr);
  out["p90Ms"] = at(0.9);
  out["runs"] = static_cast<uint64_t>(n);
  out["samples"] = samples;
  return out;
}

nlohmann::json report(std::vector<double> created_per_open, bool idle,
                      std::vector<double> prewarmed) {
  nlohmann::json out = nlohmann::json::object();
  // The cold rounds are reported under this key.
  out["createdPerOpen"] = stats(std::move(created_per_open));
  out["idleHidden"] = idle;
  out["platform"] = "linux";
  out["prewarmed"] = stats(std::move(prewarmed));
  return out;
}

nlohmann::json demo_status(uint64_t now) {
  // Subtracts from now, giving 0 instead of wrapping when now is smaller.
  auto before = [now](uint64_t ms) { return now >= ms ? now - ms : 0; };
  auto note = [](std::string id, std::string title, std::optional<std::string> detail,
                 std::string icon, uint64_t at, bool read) {
    nlohmann::json n = {{"at", at}, {"icon", icon}, {"id", id}, {"read", read}, {"title", title}};
    if (detail) n["detail"] = *detail;
    return n;
  };
  // Fixed demo content whose timestamps are relative to now, so the notes show recent ages.
  return {
      {"coins", 12480},
      {"hungry", 2},
      {"latest",
       {note("care:1", "Bubbles is hungry", "Feed her before her mood drops.", "feed",
             before(240000), false),
        note("gift:1", "A gift from @reefkeeper", std::nullopt, "gift", before(2280000), false),
        note("level:1", "Level 24 reached", "Two new decorations are in the shop.", "level",
             before(10800000), false),
        note("school:1", "The school order is two-thirds done", std::nullopt, "school",
             before(93600000), true)}},
      {"muted", false},
      {"order", 64},
      {"partyEndsAt", nullptr},
      {"pausedUntil", 0},
      {"place", nullptr},
      {"unread", 3},
  };
}

void sample(shell::App& app) {
  nlohmann::json status = demo_status(now_ms());
  {
    auto& menu = app.state<TrayMenu>();
    // The status is replaced under the menu's lock, and the lock is released before push.
    std::lock_guard lock(menu.mutex);
    menu.state.status = std::move(status);
  }
  push(app);
}

std::string show_line(const std::optional<Anchor>& icon, const std::optional<Rect>& placed) {
  std::string line = "tray icon ";
  line += icon ? "Some(" + debug_string(*icon) + ")" : "None";
  line += ", placed at ";
  if (placed)
    line += "Some((" + std::to_string(placed->position.x) + ", " +
            std::to_string(placed->position.y) + ", " + std::to_string(placed->size.width) + ", " +
            std::to_string(placed->size.height) + "))";
  else
    line += "None";
  return line;
}

// Takes one pending signal; on timeout it returns false and takes none.
bool Receiver::wait(Millis timeout) {
  std::unique_lock lock(channel_->mutex);
  if (!channel_->arrived.wait_for(lock, timeout, [&] { return channel_->waiting > 0; }))
    return false;
  --channel_->waiting;
  return true;
}

void Receiver::drain() {
  std::lock_guard lock(channel_->mutex);
  channel_->waiting = 0;
}

// A new channel replaces the slot's sender, so receivers from earlier calls stop getting signals.
Receiver listen(Signal which) {
  auto channel = std::make_shared<Channel>();
  Slot& s = slot(which);
  std::lock_guard lock(s.mutex);
  s.sender = channel;
  return Receiver(channel);
}

// The sender is copied under the slot lock and counted under the channel lock, so the two locks
// are never held together. With no listener the signal is dropped.
void signal(Signal which) {
  std::shared_ptr<Channel> channel;
  {
    Slot& s = slot(which);
    std::lock_guard lock(s.mutex);
    channel = s.sender;
  }
  if (!channel) return;
  {
    std::lock_guard lock(channel->mutex);
    ++channel->waiting;
  }
  channel->arrived.notify_one();
}

void run_bench(shell::App& app, const std::string& text, Receiver ready, Receiver painted,
               const Timing& timing) {
  (void)ready.wait(timing.ready_wait);
  if (text.size() >= kShowPrefix.size() && text.starts_with(kShowPrefix)) {
    show_mode(app, text, timing);
    return;
  }
  const uint64_t count = count_of(text);
  std::this_thread::sleep_for(timing.settle);
  const auto primary = ask_main<shell::Monitor>(
      app, [&app] { return app.primary_monitor(); }, timing.query_wait);
  const Anchor anchor = measuring_anchor(primary);
  std::vector<double> prewarmed = prewarmed_rounds(app, count, anchor, painted, timing);
  std::vector<double> cold = cold_rounds(app, count, painted, timing);
  write_report(report(std::move(cold), idle_hidden(std::getenv("PELMORA_TRAY_BENCH_IDLE")),
                      std::move(prewarmed)));
  // The app exits with status 0 after the report, however many samples came in.
  app.exit(0);
}

void start(shell::App& app) {
  const char* value = bench_variable();
  std::string text = value ? value : "";
  Receiver ready = listen(Signal::Ready);
  Receiver painted = listen(Signal::Painted);
  try {
    // The thread is detached and holds the app by reference; the text and receivers are moved into
    // it.
    std::thread([&app, text = std::move(text), ready, painted]() mutable {
      common::ThreadSignalStack signal_stack;
      try {
        run_bench(app, text, std::move(ready), std::move(painted));
      } catch (const std::exception& e) {
        // A throw on the worker ends the process through fatal instead of escaping the thread.
        shell::fatal(std::string("tray bench failed: ") + e.what());
      }
    }).detach();
  } catch (const std::system_error& e) {
    shell::fatal(std::string("failed to spawn thread: ") + e.what());
  }
}

// Works only while the bench variable is set and only for cold-round windows; any other call fails
// with "bench only". Errors from showing and focusing are ignored.
common::Status pelmora_tray_bench_show(shell::Window& window) {
  const std::string& label = window.label();
  if (!bench_variable() || label.size() < kColdPrefix.size() || !label.starts_with(kColdPrefix))
    return common::fail("bench only");
  common::ignore(window.show(), "nothing to do for a window already gone");
  common::ignore(window.set_focus(), "nothing to do for a window already gone");
  return {};
}
}  // namespace tray_menu::bench
