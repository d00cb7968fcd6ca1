/*
 * Tests the presence loop by stepping it turn by turn on a fake clock through a table of
 * situations, then comparing the log that a fake Discord client records. Sim is both the
 * discord::Client the loop talks to and the owner of the clock. Its run method interleaves timed
 * events with loop turns, while connect, activity and the Conn destructor log each connection,
 * send, clear and close as "<seconds> <what>". Page events go through the real
 * discord_presence_begin and discord_presence_update commands, so the loop reads the same shared
 * state the page would write.
 */
#include "presence/presence_loop.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {
using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// The 17-character application id repeats one character, so the log's "connect 1" or "connect 2"
// shows which application is meant; activity() below parses the level back out of the "Level N · 0
// fish" state.
discord::Activity activity(char app, int level) {
  return {std::string(17, app), "Looking after an aquarium",
          "Level " + std::to_string(level) + " · 0 fish"};
}

// Drives the real loop turn by turn on a fake clock, with the real page commands, and records
// what a fake Discord client sees as "<seconds> <what>".
class Sim : public discord::Client {
 public:
  // run consumes events strictly in list order, so each list must be sorted by at_s, which counts
  // seconds from start.
  struct Event {
    int at_s;
    std::function<void(Sim&)> action;
  };

  // With start_thread off, no loop thread runs and run drives the turns itself; now reads the
  // member clock, so every timestamp the presence takes follows simulated time.
  Sim() {
    discord::Options options;
    options.start_thread = false;
    options.now = [this] { return now; };
    presence = discord::Presence::start(options);
  }

  // If the next event is due no later than the next turn, it runs first; otherwise a turn runs at
  // next_turn. A notify raised by an event or a turn moves the next turn to the current instant
  // instead of one tick later. For example, begin at 0 s runs before the first turn at start, and
  // its notify makes that turn happen at 0 s.
  std::vector<std::string> run(int end_s, std::vector<Event> events) {
    auto& shared = *presence.shared();
    discord::Loop loop(shared, *this);
    const Ms tick = shared.timing.tick;
    discord::TimePoint next_turn = now;
    size_t i = 0;
    for (;;) {
      // Once no events remain, max() makes the turn branch win every time.
      const auto event_at = i < events.size() ? start + std::chrono::seconds(events[i].at_s)
                                              : discord::TimePoint::max();
      if (event_at <= next_turn) {
        // max keeps the clock from going back when a silent send has already pushed now past the
        // event's time.
        now = std::max(now, event_at);
        events[i++].action(*this);
        // A true poll means the command woke the loop, so the next turn happens at this same
        // instant.
        if (shared.notify.wait(0ms)) next_turn = now;
        continue;
      }
      if (next_turn > start + std::chrono::seconds(end_s)) break;
      now = next_turn;
      // Drains any notification left from earlier, so a true poll after the turn reflects only
      // what the turn itself raised.
      shared.notify.wait(0ms);
      // A false turn ends the run early, as after stop().
      if (!loop.turn()) break;
      next_turn = shared.notify.wait(0ms) ? now : now + tick;
    }
    return log;
  }

  // Page actions.
  static Event begin(int at) {
    return {at, [](Sim& s) { ASSERT_TRUE(discord::discord_presence_begin("main", s.presence)); }};
  }
  static Event update(int at, std::optional<discord::Activity> a, uint64_t generation = 0) {
    return {at, [a, generation](Sim& s) {
              ASSERT_TRUE(discord::discord_presence_update("main", s.presence, generation, a));
            }};
  }
  static Event set(int at, std::function<void(Sim&)> f) { return {at, std::move(f)}; }

  // The fake Discord client.
  struct Conn : discord::Connection {
    explicit Conn(Sim& s) : sim(s) {}
    ~Conn() override { sim.record("close"); }
    Sim& sim;
  };
  // during_connect is emptied with std::exchange before it runs, so it fires once. It runs before
  // the up check, so it can change presence state in the middle of an attempt. The log keeps only
  // the id's first character.
  common::Result<std::unique_ptr<discord::Connection>> connect(const std::string& id) override {
    if (during_connect) std::exchange(during_connect, nullptr)(*this);
    if (!discord_up) {
      record("connect " + id.substr(0, 1) + " refused");
      return common::fail("Discord is not running");
    }
    record("connect " + id.substr(0, 1));
    return std::make_unique<Conn>(*this);
  }
  common::Status activity(discord::Connection&, const std::optional<discord::Activity>& a,
                          uint64_t nonce) override {
    const std::string n = " #" + std::to_string(nonce);
    // Advancing the clock by io_deadline acts out a send that waits its full deadline, then fails.
    if (silent) {
      now += presence.shared()->timing.io_deadline;
      record("timeout" + n);
      return common::fail("");
    }
    if (!a) {
      record("clear" + n);
    } else {
      // Takes the text between "Level " and the next space: "Level 31 · 0 fish" logs as "set L31".
      record("set L" + a->state.substr(6, a->state.find(' ', 6) - 6) + n);
    }
    return {};
  }

  // Fractional seconds appear only when nonzero: 30000 ms logs as "30" and 2500 ms as "2.500".
  void record(const std::string& what) {
    const auto ms = std::chrono::duration_cast<Ms>(now - start).count();
    std::string t = std::to_string(ms / 1000);
    if (ms % 1000) t += "." + std::to_string(ms % 1000);
    log.push_back(t + " " + what);
  }

  discord::TimePoint start{std::chrono::hours(1)};
  discord::TimePoint now = start;
  discord::Presence presence;
  std::vector<std::string> log;
  // Test switches: discord_up false makes connect refuse, and silent makes every send time out.
  bool discord_up = true;
  bool silent = false;
  std::function<void(Sim&)> during_connect;
};

struct Situation {
  const char* name;
  int end_s;
  std::vector<Sim::Event> events;
  std::vector<std::string> seen;
};

TEST(PresenceLoop, SituationTable) {
  const auto a1 = activity('1', 1), a2 = activity('1', 2), b1 = activity('2', 1);
  std::vector<Sim::Event> renew_every_10s, change_every_5s;
  // Seven renewals of the same activity at 0, 10, …, 60 s.
  for (int t = 0; t <= 60; t += 10) renew_every_10s.push_back(Sim::update(t, a1));
  // The level is t + 1, so the activity due at 30 s reads L31, which the table expects at the 30 s
  // send.
  for (int t = 0; t <= 60; t += 5) change_every_5s.push_back(Sim::update(t, activity('1', t + 1)));

  const Situation table[] = {
      {"no activity ever: no connection",
       100,
       {Sim::begin(0), Sim::update(10, std::nullopt, 1)},
       {}},
      {"first activity goes out at once",
       5,
       {Sim::begin(0), Sim::update(1, a1, 1)},
       {"1 connect 1", "1 set L1 #1"}},
      {"renewed every 10 s: one send per 30 s on one connection",
       65,
       renew_every_10s,
       {"0 connect 1", "0 set L1 #1", "30 set L1 #2", "60 set L1 #3"}},
      {"state changed every 5 s: sent at each 30 s mark with the newest text",
       65,
       change_every_5s,
       {"0 connect 1", "0 set L1 #1", "30 set L31 #2", "60 set L61 #3"}},
      {"not renewed: cleared at 75 s, then a new activity goes out at once",
       95,
       {Sim::update(0, a1, 0), Sim::update(90, a2, 0)},
       {"0 connect 1", "0 set L1 #1", "30 set L1 #2", "60 set L1 #3", "75 clear #4", "75 close",
        "90 connect 1", "90 set L2 #5"}},
      {"cleared by the page: clear and close at once",
       20,
       {Sim::update(0, a1, 0), Sim::update(10, std::nullopt, 0)},
       {"0 connect 1", "0 set L1 #1", "10 clear #2", "10 close"}},
      {"application changed: clear, close, connect and send in one turn",
       20,
       {Sim::update(0, a1, 0), Sim::update(10, b1, 0)},
       {"0 connect 1", "0 set L1 #1", "10 clear #2", "10 close", "10 connect 2", "10 set L1 #3"}},
      {"new generation: clear and close; the next activity goes out at once",
       20,
       {Sim::update(0, a1, 0), Sim::begin(10), Sim::update(12, a2, 1)},
       {"0 connect 1", "0 set L1 #1", "10 clear #2", "10 close", "12 connect 1", "12 set L2 #3"}},
      {"Discord absent: one attempt per 30 s; nonces still advance",
       65,
       {Sim::set(0, [](Sim& s) { s.discord_up = false; }), renew_every_10s[0], renew_every_10s[1],
        renew_every_10s[2], renew_every_10s[3], renew_every_10s[4],
        Sim::set(45, [](Sim& s) { s.discord_up = true; }), renew_every_10s[5], renew_every_10s[6]},
       {"0 connect 1 refused", "30 connect 1 refused", "60 connect 1", "60 set L1 #3"}},
      {"peer never answers: each send times out, next attempt 30 s after the last began",
       40,
       {Sim::set(0, [](Sim& s) { s.silent = true; }), Sim::update(0, a1, 0),
        Sim::update(20, a1, 0)},
       {"0 connect 1", "2 timeout #1", "2 close", "30 connect 1", "32 timeout #2", "32 close"}},
      {"changed while connecting: no send; clear on the new connection, then send at once",
       5,
       {Sim::set(0,
                 [&](Sim& s) {
                   // The inner action captures the table's a2 by reference and runs inside the
                   // first connect. The desired activity therefore changes mid-connect, and the
                   // expected log shows a clear on that connection instead of a1.
                   s.during_connect = [&](Sim& s) {
                     ASSERT_TRUE(discord::discord_presence_update("main", s.presence, 0, a2));
                   };
                 }),
        Sim::update(0, a1, 0)},
       {"0 connect 1", "0 clear #1", "0 close", "0 connect 1", "0 set L2 #2"}},
      {"stop while connected: one clear, then the end",
       60,
       {Sim::update(0, a1, 0), Sim::set(10, [](Sim& s) { s.presence.stop(); })},
       {"0 connect 1", "0 set L1 #1", "10 clear #2", "10 close"}},
      {"stop while not connected: no attempt",
       60,
       {Sim::set(10, [](Sim& s) { s.presence.stop(); }), Sim::update(11, a1, 0)},
       {}},
      {"stop during a connection attempt: the new connection gets the clear",
       60,
       {Sim::set(0, [](Sim& s) { s.during_connect = [](Sim& s) { s.presence.stop(); }; }),
        Sim::update(0, a1, 0)},
       {"0 connect 1", "0 clear #1", "0 close"}},
  };
  // Each situation gets a fresh Sim, so clock, log and switches never carry over; SCOPED_TRACE
  // names the failing row.
  for (const auto& situation : table) {
    SCOPED_TRACE(situation.name);
    Sim sim;
    EXPECT_EQ(sim.run(situation.end_s, situation.events), situation.seen);
  }
}
}  // namespace
