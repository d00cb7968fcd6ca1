/*
 * Tests the Discord IPC client against scripted fake::Peer listeners on sockets in a temporary
 * directory. Pure functions are checked first: frame encoding and its body limit, the handshake
 * and SET_ACTIVITY bodies, and the order of candidate socket paths. Exchange tests follow. connect
 * sends the handshake and waits for READY, answering pings on the way. activity then sends one
 * request and waits for the reply carrying its nonce. Failures map to kIo, kTimedOut, kNotFound or
 * kInvalidData, and invalid data always uses one fixed text.
 */
#include "presence/ipc_client.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fake_peer.hpp"
#include "support/temp_dir.hpp"

namespace {
using namespace std::chrono_literals;
namespace ipc = discord::ipc;
namespace fs = std::filesystem;
const std::string kApp = "123456789012345678";
const discord::Activity kActivity{kApp, "Looking after an aquarium", "Level 2 · 5 fish"};

TEST(IpcFrame, EncodesLittleEndianHeaderAndCompactBody) {
  auto bytes = ipc::encode_frame(ipc::OP_FRAME, nlohmann::json{{"b", 1}, {"a", nullptr}});
  ASSERT_TRUE(bytes);
  // The header carries opcode 1 and length 16, little endian. The body is 16 bytes because keys
  // come out sorted and without spaces.
  EXPECT_EQ(*bytes, std::string("\x01\0\0\0\x10\0\0\0", 8) + R"({"a":null,"b":1})");
}

TEST(IpcFrame, BodyLimitIs65536Bytes) {
  auto at_limit = ipc::encode_frame(1, std::string(65534, 'a'));  // with quotes: 65536
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), 8u + 65536u);
  // 65536 is 0x00010000, written little endian.
  EXPECT_EQ(at_limit->substr(4, 4), std::string("\0\0\1\0", 4));
  auto over = ipc::encode_frame(1, std::string(65535, 'a'));
  ASSERT_FALSE(over);
  // An oversized outgoing body reports the same kind and text as a bad response.
  EXPECT_EQ(over.error().kind, ipc::ErrorKind::kInvalidData);
  EXPECT_EQ(over.error().text, "Invalid Discord IPC response");
}

TEST(IpcFrame, RequestAndHandshakeBodies) {
  EXPECT_EQ(ipc::handshake_body(kApp).dump(), R"({"client_id":"123456789012345678","v":1})");
  // The numeric nonce is sent as a string. A null activity is sent as null, with the given pid.
  EXPECT_EQ(ipc::request_body(std::nullopt, 7, 42).dump(),
            R"({"args":{"activity":null,"pid":42},"cmd":"SET_ACTIVITY","nonce":"7"})");
  const auto set = ipc::request_body(kActivity, 12, 42);
  const auto& shown = set["args"]["activity"];
  EXPECT_EQ(shown["details"], kActivity.details);
  EXPECT_EQ(shown["state"], kActivity.state);
  ASSERT_EQ(shown["buttons"].size(), 1u);
  EXPECT_EQ(shown["buttons"][0]["label"], "Visit Pelmora");
  EXPECT_TRUE(shown["buttons"][0]["url"].get<std::string>().starts_with("https://"));
  EXPECT_EQ(shown.size(), 3u);  // the application id only selects the application
  EXPECT_EQ(set["nonce"], "12");
}

TEST(IpcSocketSearch, CandidateOrder) {
  using Env = std::map<std::string, std::string>;
  auto candidates = [](Env env) {
    return ipc::socket_candidates([&](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional(it->second);
    });
  };
  auto none = candidates({});
  // With no variables set, only /tmp is searched: 4 directories of 10 indexes each. Indexes 0-9
  // are the plain names, 10-19 and 20-29 are the two app directories, and 30-39 are the snap
  // directory.
  ASSERT_EQ(none.size(), 40u);
  EXPECT_EQ(none.front(), "/tmp/discord-ipc-0");
  EXPECT_EQ(none[10], "/tmp/app/com.discordapp.Discord/discord-ipc-0");
  EXPECT_EQ(none[20], "/tmp/app/dev.vencord.Vesktop/discord-ipc-0");
  EXPECT_EQ(none.back(), "/tmp/snap.discord/discord-ipc-9");

  auto all =
      candidates({{"TEMP", "/d"}, {"TMP", "/c/"}, {"TMPDIR", "/b"}, {"XDG_RUNTIME_DIR", "/a"}});
  // 5 bases of 40 each, in the order XDG_RUNTIME_DIR, TMPDIR, TMP, TEMP, then /tmp. A trailing
  // slash is not doubled. For example, 91 = 80 + 10 + 1 falls in the third base (TMP), in the
  // first app directory, at index 1.
  ASSERT_EQ(all.size(), 200u);
  const std::pair<size_t, const char*> spots[] = {
      {0, "/a/discord-ipc-0"},
      {39, "/a/snap.discord/discord-ipc-9"},
      {40, "/b/discord-ipc-0"},
      {80, "/c/discord-ipc-0"},
      {91, "/c/app/com.discordapp.Discord/discord-ipc-1"},
      {120, "/d/discord-ipc-0"},
      {160, "/tmp/discord-ipc-0"}};
  for (auto [i, path] : spots) EXPECT_EQ(all[i], path) << i;

  // A base listed twice is searched twice.
  EXPECT_EQ(candidates({{"TMP", "/tmp"}}).size(), 80u);
}

class IpcPeer : public testing::Test {
 protected:
  std::string sock(const std::string& name = "discord-ipc-0") { return dir_ + "/" + name; }
  // Tries only the default socket and expects it to be owned by this process's effective uid.
  ipc::IoResult<ipc::Pipe> connect(std::chrono::milliseconds timeout = 2s) {
    return ipc::connect(kApp, {sock()}, timeout, geteuid());
  }
  test_support::TempDir tmp_;
  const std::string dir_ = tmp_.path().string();
};

// Answers the handshake with READY.
void ready(fake::PeerConn& c) {
  if (!c.read()) return;
  c.write(1, {{"cmd", "DISPATCH"}, {"evt", "READY"}});
}

TEST_F(IpcPeer, HandshakeOutcomes) {
  const nlohmann::json ping = {{"z", 1}, {"a", "x"}};
  struct Case {
    const char* name;
    std::function<void(fake::PeerConn&)> reply;
    std::optional<ipc::ErrorKind> error;
  } cases[] = {
      {"READY after skipped frames",
       [](fake::PeerConn& c) {
         c.write(1, {{"evt", "OTHER"}});
         c.write(1, {{"cmd", "DISPATCH"}});
         c.write(1, 5);
         // The pad length makes the body exactly 65536 bytes, the largest allowed. The three
         // frames before it, which have no READY, or no evt, or are not an object, are skipped.
         c.write(1, {{"evt", "READY"}, {"pad", std::string(65536 - 25, 'p')}});  // 65536 bytes
       },
       std::nullopt},
      {"ERROR event",
       [](fake::PeerConn& c) {
         c.write(1, {{"evt", "ERROR"}});
       },
       ipc::ErrorKind::kInvalidData},
      {"opcode 2",
       [](fake::PeerConn& c) {
         c.write(2, {{"evt", "READY"}});
       },
       ipc::ErrorKind::kInvalidData},
      {"opcode 0",
       [](fake::PeerConn& c) {
         c.write(0, {{"evt", "READY"}});
       },
       ipc::ErrorKind::kInvalidData},
      {"opcode 4",
       [](fake::PeerConn& c) {
         c.write(4, {{"evt", "READY"}});
       },
       ipc::ErrorKind::kInvalidData},
      {"length over the limit", [](fake::PeerConn& c) { c.write_raw(1, "", 65537); },
       ipc::ErrorKind::kInvalidData},
      {"body not JSON", [](fake::PeerConn& c) { c.write_raw(1, "{nope"); },
       ipc::ErrorKind::kInvalidData},
      {"empty body", [](fake::PeerConn& c) { c.write_raw(1, ""); }, ipc::ErrorKind::kInvalidData},
      {"fifteen pings then READY",
       [&](fake::PeerConn& c) {
         for (int i = 0; i < 15; ++i) {
           c.write(3, ping);
           auto pong = c.read();
           ASSERT_TRUE(pong);
           EXPECT_EQ(pong->opcode, 4u);
           EXPECT_EQ(pong->body, R"({"a":"x","z":1})");
         }
         c.write(1, {{"evt", "READY"}});
       },
       std::nullopt},
      {"sixteen pings",
       [&](fake::PeerConn& c) {
         for (int i = 0; i < 16; ++i) {
           c.write(3, ping);
           c.read();
         }
         c.write(1, {{"evt", "READY"}});
       },
       ipc::ErrorKind::kInvalidData},
      {"closed", [](fake::PeerConn&) {}, ipc::ErrorKind::kIo},
  };
  // The inner block destroys the peer, joining its thread before the handshake it captured is
  // checked. The socket file is removed so the next case can bind the same path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<fake::Frame> handshake;
    {
      // Opcode 1 with READY ends the handshake. Other opcodes, an ERROR event, an oversized
      // length, or a bad or empty body fail it. Up to fifteen pings are answered with their own
      // body under opcode 4; a sixteenth fails the handshake.
      fake::Peer peer(sock(), [&](fake::PeerConn& conn) {
        handshake = conn.read();
        c.reply(conn);
      });
      auto pipe = connect();
      EXPECT_EQ(pipe.has_value(), !c.error);
      if (!pipe && c.error) {
        EXPECT_EQ(pipe.error().kind, *c.error);
        if (*c.error == ipc::ErrorKind::kInvalidData) {
          EXPECT_EQ(pipe.error().text, "Invalid Discord IPC response");
        }
      }
    }
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->opcode, 0u);
    EXPECT_EQ(handshake->body, R"({"client_id":"123456789012345678","v":1})");
    fs::remove(sock());
  }
}

TEST_F(IpcPeer, SilentPeerTimesOut) {
  fake::Peer peer(sock(), [](fake::PeerConn& c) { c.read(), c.read(); });
  const auto began = std::chrono::steady_clock::now();
  // The peer reads but never answers, so the wait runs out after at least 150 ms.
  auto pipe = connect(150ms);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().kind, ipc::ErrorKind::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 150ms);
}

TEST_F(IpcPeer, ActivityWaitsForItsOwnReply) {
  std::vector<fake::Frame> got;
  fake::Peer peer(sock(), [&](fake::PeerConn& c) {
    ready(c);
    // Before each real reply the peer sends a numeric nonce, another command, another nonce, an
    // event and a ping. The client must skip all of them and answer the ping; only SET_ACTIVITY
    // with the same string nonce ends the wait.
    for (int request = 0; request < 2; ++request) {
      auto f = c.read();
      ASSERT_TRUE(f);
      got.push_back(*f);
      const std::string nonce = f->json()["nonce"];
      c.write(1, {{"cmd", "SET_ACTIVITY"}, {"nonce", std::stoi(nonce)}});  // number: skipped
      c.write(1, {{"cmd", "OTHER"}, {"nonce", nonce}});                    // other command
      c.write(1, {{"cmd", "SET_ACTIVITY"}, {"nonce", "999"}});             // other request
      c.write(1, {{"evt", "READY"}});
      c.write(3, {{"p", 1}});
      EXPECT_EQ(c.read()->opcode, 4u);
      c.write(1, {{"cmd", "SET_ACTIVITY"}, {"nonce", nonce}, {"data", nullptr}});
    }
  });
  auto pipe = connect();
  ASSERT_TRUE(pipe);
  EXPECT_TRUE(ipc::activity(*pipe, kActivity, 41, 2s));
  EXPECT_TRUE(ipc::activity(*pipe, std::nullopt, 42, 2s));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].opcode, 1u);
  EXPECT_EQ(got[0].json()["args"]["activity"]["state"], kActivity.state);
  EXPECT_EQ(got[0].json()["args"]["pid"], getpid());
  EXPECT_EQ(got[1].json()["args"]["activity"], nullptr);
  EXPECT_EQ(got[1].json()["nonce"], "42");
}

TEST_F(IpcPeer, ActivityFailures) {
  struct Case {
    const char* name;
    std::function<void(fake::PeerConn&)> reply;
    ipc::ErrorKind error;
  } cases[] = {
      {"ERROR for another request",
       [](fake::PeerConn& c) {
         // Unlike a reply to another request, an ERROR event fails the request even when its nonce
         // belongs to another one.
         c.write(1, {{"evt", "ERROR"}, {"nonce", "999"}});
       },
       ipc::ErrorKind::kInvalidData},
      {"oversized reply", [](fake::PeerConn& c) { c.write_raw(1, "", 70000); },
       ipc::ErrorKind::kInvalidData},
      {"silence", [](fake::PeerConn& c) { c.read(); }, ipc::ErrorKind::kTimedOut},
      {"closed after the handshake", [](fake::PeerConn&) {}, ipc::ErrorKind::kIo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      fake::Peer peer(sock(), [&](fake::PeerConn& conn) {
        ready(conn);
        // The closed case does not read the request, so the connection ends right after READY.
        if (std::string(c.name) != "closed after the handshake") conn.read();
        c.reply(conn);
      });
      auto pipe = connect();
      ASSERT_TRUE(pipe);
      auto done = ipc::activity(*pipe, kActivity, 1, 200ms);
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().kind, c.error);
    }
    fs::remove(sock());
  }
}

TEST_F(IpcPeer, SearchTakesTheFirstOwnSocketAndSkipsOthers) {
  fs::create_directories(dir_ + "/a/app/com.discordapp.Discord");
  fs::create_directories(dir_ + "/b");
  auto env = [&](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "XDG_RUNTIME_DIR") return dir_ + "/a";
    if (std::string(name) == "TMPDIR") return dir_ + "/b";
    return std::nullopt;
  };
  auto candidates = ipc::socket_candidates(env);
  // Only candidates under the temporary directory remain, so no other listener on the machine is
  // reached.
  std::erase_if(candidates, [](const std::string& p) { return p.starts_with("/tmp/discord"); });
  std::erase_if(candidates, [&](const std::string& p) { return !p.starts_with(dir_); });
  // Index 3 in an app directory under the first base comes before index 0 under the second base,
  // so this peer is chosen.
  fake::Peer flatpak(dir_ + "/a/app/com.discordapp.Discord/discord-ipc-3", ready, 2);
  fake::Peer plain(dir_ + "/b/discord-ipc-0", ready);

  // A listener that is not our own user is never spoken to.
  auto foreign = ipc::open_pipe(candidates, geteuid() + 1);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().kind, ipc::ErrorKind::kNotFound);
  EXPECT_EQ(foreign.error().text, "Discord is not running");

  auto pipe = ipc::connect(kApp, candidates, 2s, geteuid());
  ASSERT_TRUE(pipe);
  EXPECT_EQ(flatpak.accepted, 2);  // the refused owner check, then the real connection
}

TEST_F(IpcPeer, FailedHandshakeEndsTheSearch) {
  fake::Peer first(sock("discord-ipc-0"), [](fake::PeerConn& c) {
    c.read();
    c.write(1, {{"evt", "ERROR"}});
  });
  fake::Peer second(sock("discord-ipc-1"), ready);
  // A handshake that fails on one socket is final: the next candidate is never tried.
  auto pipe = ipc::connect(kApp, {sock("discord-ipc-0"), sock("discord-ipc-1")}, 2s, geteuid());
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().text, "Invalid Discord IPC response");
  EXPECT_EQ(second.accepted, 0);
}

TEST_F(IpcPeer, TooLongPathIsSkippedNotCut) {
  // A socket path of the longest size that fits (107 bytes)...
  const std::string path = dir_ + "/" + std::string(107 - dir_.size() - 1, 's');
  ASSERT_EQ(path.size(), 107u);
  fake::Peer peer(path, ready);
  // ...is not reached through a candidate one byte longer.
  auto pipe = ipc::open_pipe({path + "9"}, geteuid());
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error().kind, ipc::ErrorKind::kNotFound);
  EXPECT_TRUE(ipc::open_pipe({path}, geteuid()));
}
}  // namespace
