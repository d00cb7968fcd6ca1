/*
 * Tests the page commands that write the shared desired presence, the 75 s expiry rule of Desired,
 * and the lifetime of the presence thread. Most tests use FakeTime with the thread off, so
 * commands only change shared state and take fixed timestamps; desired() copies that state under
 * the shared mutex. The thread tests find the thread by its name under /proc/self/task.
 */
#include "presence/presence.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "presence/shared.hpp"

namespace {
using namespace std::chrono_literals;
const discord::Activity kActivity{"12345678901234567", "Looking after an aquarium",
                                  "Level 2 · 5 fish"};

struct FakeTime {
  discord::TimePoint t{};
  // The lambda captures this, so the FakeTime must outlive any presence started with these
  // options.
  discord::Options options() {
    discord::Options o;
    o.start_thread = false;
    o.now = [this] { return t; };
    return o;
  }
};

discord::Desired desired(discord::Presence& p) {
  std::lock_guard lock(p.shared()->mutex);
  return p.shared()->desired;
}

// Only the exact window name "main" may begin. Each begin raises the generation and empties
// page_activity. Revision counts accepted commands: one update plus two begins gives 3.
TEST(PresenceCommands, BeginIsForTheGameWindowOnlyAndCountsUp) {
  FakeTime time;
  auto p = discord::Presence::start(time.options());
  EXPECT_EQ(discord::discord_presence_begin("tray-menu", p).error(), "FORBIDDEN");
  EXPECT_EQ(discord::discord_presence_begin("Main", p).error(), "FORBIDDEN");
  ASSERT_TRUE(discord::discord_presence_update("main", p, 0, kActivity));
  EXPECT_EQ(discord::discord_presence_begin("main", p).value(), 1u);
  EXPECT_EQ(discord::discord_presence_begin("main", p).value(), 2u);
  auto d = desired(p);
  EXPECT_FALSE(d.page_activity.has_value());
  EXPECT_EQ(d.generation, 2u);
  EXPECT_EQ(d.revision, 3u);
}

TEST(PresenceCommands, UpdateChecksWindowThenActivityThenGeneration) {
  FakeTime time;
  auto p = discord::Presence::start(time.options());
  auto bad = kActivity;
  bad.details = "looking after an aquarium";
  EXPECT_EQ(discord::discord_presence_update("tray-menu", p, 0, std::nullopt).error(),
            "INVALID_ACTIVITY");
  EXPECT_EQ(discord::discord_presence_update("tray-menu", p, 0, kActivity).error(),
            "INVALID_ACTIVITY");
  // An invalid activity is refused even under a stale generation.
  EXPECT_EQ(discord::discord_presence_update("main", p, 9, bad).error(), "INVALID_ACTIVITY");
  // None of the refused calls counted, so revision is still 0.
  EXPECT_EQ(desired(p).revision, 0u);

  ASSERT_TRUE(discord::discord_presence_begin("main", p));  // generation 1
  time.t += 5s;
  ASSERT_TRUE(discord::discord_presence_update("main", p, 1, kActivity));
  auto before = desired(p);
  EXPECT_EQ(before.page_activity, kActivity);
  EXPECT_EQ(before.updated_at, time.t);

  ASSERT_TRUE(discord::discord_presence_begin("main", p));  // generation 2
  time.t += 5s;
  // A stale generation succeeds and changes nothing.
  EXPECT_TRUE(discord::discord_presence_update("main", p, 1, kActivity));
  auto stale = desired(p);
  EXPECT_FALSE(stale.page_activity.has_value());
  // The +1 comes from the second begin, which also emptied page_activity; the stale update added
  // nothing.
  EXPECT_EQ(stale.revision, before.revision + 1);
  // begin does not stamp updated_at, so the time stays at the last accepted update.
  EXPECT_EQ(stale.updated_at, before.updated_at);

  // A null payload in the current generation clears, counts and stamps.
  EXPECT_TRUE(discord::discord_presence_update("main", p, 2, std::nullopt));
  auto cleared = desired(p);
  EXPECT_EQ(cleared.revision, stale.revision + 1);
  EXPECT_EQ(cleared.updated_at, time.t);
}

TEST(PresenceDesired, ActivityExpiresAfterSeventyFiveSeconds) {
  discord::Desired d;
  d.page_activity = kActivity;
  const auto expiry = discord::Timing{}.expiry;
  // The boundary is exclusive: still current at 74.999 s, gone at exactly 75 s.
  EXPECT_EQ(d.current(d.updated_at + 74999ms, expiry), kActivity);
  EXPECT_FALSE(d.current(d.updated_at + 75s, expiry).has_value());
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  // The "." and ".." entries have no comm file, so getline fails on them and they are skipped.
  while (dirent* e = readdir(dir)) {
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  closedir(dir);
  return names;
}

TEST(PresenceService, NamesItsThreadAndStopsTwice) {
  discord::Options options;
  options.timing.tick = 10ms;
  auto p = discord::Presence::start(options);
  std::vector<std::string> names;
  // Polls up to 200 × 5 ms = 1 s for the thread to appear under its name.
  for (int i = 0; i < 200; ++i) {
    names = thread_names();
    if (std::ranges::count(names, "pelmora-discord")) break;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(std::ranges::count(names, "pelmora-discord"), 1);
  p.stop();
  // A second stop must be harmless, and after stop the named thread must already be gone.
  p.stop();
  EXPECT_EQ(std::ranges::count(thread_names(), "pelmora-discord"), 0);
}

TEST(PresenceService, CommandsWorkWithoutAThread) {
  FakeTime time;
  auto p = discord::Presence::start(time.options());
  EXPECT_EQ(discord::discord_presence_begin("main", p).value(), 1u);
  EXPECT_TRUE(discord::discord_presence_update("main", p, 1, kActivity));
  p.stop();
}
}  // namespace

namespace {
TEST(PresenceService, DroppingTheLastHandleEndsTheThread) {
  discord::Options options;
  options.timing.tick = 10ms;
  { auto p = discord::Presence::start(options); }
  EXPECT_EQ(std::ranges::count(thread_names(), "pelmora-discord"), 0);
}
}  // namespace
