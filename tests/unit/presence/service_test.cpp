// The real presence thread and local client against the fake Discord client of tests/e2e.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "presence/presence.hpp"
#include "support/temp_dir.hpp"

// Passed to posix_spawn, so the peer inherits this process's environment, including the
// XDG_RUNTIME_DIR that SetUp sets.
extern char** environ;

namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
const discord::Activity kActivity{"123456789012345678", "Looking after an aquarium",
                                  "Level 2 · 5 fish"};

class FakeDiscord : public testing::Test {
 protected:
  // Points XDG_RUNTIME_DIR at this test's temp dir, where start_peer creates discord-ipc-0.
  void SetUp() override { setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1); }
  // Stops the spawned peer and reaps it so that no child process outlives the test.
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Spawns the Python fake peer on a socket in the temp dir, then waits up to 10 s for the socket
  // file, so clients never race the peer's startup.
  void start_peer(const std::string& mode) {
    const std::string script = PELMORA_SOURCE_DIR "/tests/e2e/fake_discord.py";
    const std::string sock = dir_ + "/discord-ipc-0", log = dir_ + "/peer.log";
    std::vector<std::string> args = {"/usr/bin/python3", script, "--socket", sock, "--log", log,
                                     "--mode",           mode};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    ASSERT_TRUE(wait_until([&] { return fs::exists(sock); }));
  }

  // The peer's log as short words: connect, handshake, set, clear, pong, close.
  std::vector<std::string> seen() {
    std::vector<std::string> out;
    std::ifstream in(dir_ + "/peer.log");
    for (std::string line; std::getline(in, line);) {
      auto e = nlohmann::json::parse(line, nullptr, false);
      if (e.is_discarded()) continue;  // a line still being written
      // Non-frame entries such as connect and close pass through by name; op 0 frames are
      // handshakes and op 4 frames are pongs; every other frame is an activity command.
      if (e["event"] != "frame") {
        out.push_back(e["event"]);
      } else if (e["op"] == 0) {
        out.push_back("handshake");
      } else if (e["op"] == 4) {
        out.push_back("pong");
      } else {
        const auto& body = e["body"];
        // Each activity command must carry this process's pid and a nonce above the previous one.
        EXPECT_EQ(body["args"]["pid"], getpid());
        const uint64_t nonce = std::stoull(body["nonce"].get<std::string>());
        EXPECT_GT(nonce, last_nonce_);  // nonces rise across connections
        last_nonce_ = nonce;
        out.push_back(body["args"]["activity"].is_null() ? "clear" : "set");
      }
    }
    // Reset because every call rereads the whole log from the start.
    last_nonce_ = 0;
    return out;
  }

  // Polls every 20 ms for up to 10 s.
  static bool wait_until(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms))
      if (done()) return true;
    return false;
  }
  size_t count(const std::string& word) { return std::ranges::count(seen(), word); }

  // Short pacing; the exchange deadline stays long unless a test is about time-outs.
  static discord::Options fast(std::chrono::milliseconds io_deadline = 2s) {
    discord::Options o;
    // With refresh at 400 ms and expiry at 1.5 s, one unrenewed update is refreshed a few times
    // and then expires within seconds.
    o.timing = {.refresh = 400ms, .expiry = 1500ms, .tick = 50ms, .io_deadline = io_deadline};
    return o;
  }

  test_support::TempDir tmp_;
  const std::string dir_ = tmp_.path().string();
  pid_t pid_ = -1;
  uint64_t last_nonce_ = 0;
};

TEST_F(FakeDiscord, ActivityIsShownRefreshedExpiredAndClearedOnStop) {
  start_peer("normal");
  auto presence = discord::Presence::start(fast());
  const uint64_t generation = discord::discord_presence_begin("main", presence).value();
  ASSERT_TRUE(discord::discord_presence_update("main", presence, generation, kActivity));
  ASSERT_TRUE(wait_until([&] { return count("set") >= 2; }));    // refreshed
  ASSERT_TRUE(wait_until([&] { return count("close") == 1; }));  // expired
  ASSERT_TRUE(discord::discord_presence_update("main", presence, generation, kActivity));
  ASSERT_TRUE(wait_until([&] { return count("set") >= 1 && seen().back() == "set"; }));
  presence.stop();
  ASSERT_TRUE(wait_until([&] { return count("close") == 2; }));

  auto words = seen();
  // std::unique collapses consecutive repeats, such as several refresh sends, so the expectation
  // lists each phase once.
  words.erase(std::unique(words.begin(), words.end()), words.end());
  const std::vector<std::string> expected = {"connect", "handshake", "set", "clear", "close",
                                             "connect", "handshake", "set", "clear", "close"};
  EXPECT_EQ(words, expected);
}

TEST_F(FakeDiscord, MisbehavingPeerIsDroppedAndRetried) {
  for (const char* mode : {"error", "silent", "close"}) {
    SCOPED_TRACE(mode);
    // Kills the previous mode's peer and sets the environment again before a new peer is spawned
    // for this mode.
    TearDown();
    SetUp();
    start_peer(mode);
    // A 300 ms exchange deadline makes the silent peer fail fast.
    auto presence = discord::Presence::start(fast(300ms));
    // Renews every 100 ms for at most 10 s until the peer has seen a second connect.
    for (int i = 0; i < 100 && count("connect") < 2; ++i) {
      ASSERT_TRUE(discord::discord_presence_update("main", presence, 0, kActivity));
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_GE(count("connect"), 2u);  // dropped after the failure, connected again later
    presence.stop();
  }
}

TEST_F(FakeDiscord, PingsAreAnsweredAndTheConnectionKept) {
  start_peer("ping");
  auto presence = discord::Presence::start(fast());
  ASSERT_TRUE(discord::discord_presence_update("main", presence, 0, kActivity));
  ASSERT_TRUE(wait_until([&] { return count("pong") >= 2; }));  // a refresh on the same link
  presence.stop();
  // One connect and one handshake show that the answered pings kept a single connection through
  // the refreshes.
  EXPECT_EQ(count("connect"), 1u);
  EXPECT_EQ(count("handshake"), 1u);
}
}  // namespace
