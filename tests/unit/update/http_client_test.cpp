/*
 * Exercises the update HTTP client against the shared local HTTPS server: fetch_small, which gives
 * a whole body or an error text, and the streaming get, which passes the head and each body chunk
 * to callbacks and reports a StreamOutcome. The suite writes its files under small/ in the server
 * root once, before its first test. A path segment before "/-/", such as redirect=3 or cut=100,
 * asks the server to behave as each case's name describes before serving the rest of the path.
 * Some tests read the server's request log to prove what did or did not reach it.
 */
#include "update/http_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>

#include "https_fixture.hpp"

namespace update {
namespace {
using update_test::HttpsServer;

class FetchSmall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& server = HttpsServer::shared();
    update_test::write_bytes(server.root() / "small/file.txt", "hello, fish");
    update_test::write_bytes(server.root() / "small/empty", "");
    // A 1000-byte body, long enough for the cut, reset, stall and trickle cases to break partway
    // through.
    update_test::write_bytes(server.root() / "small/kilo", update_test::pattern(1000));
  }
  static std::string url(std::string_view path) { return HttpsServer::shared().url(path); }
};

struct Case {
  const char* name;
  std::string address;  // relative to the server unless it has a scheme
  std::string body;     // expected body when `error` is empty
  std::string error;    // expected error text, or its prefix when it ends in ": "
};

TEST_F(FetchSmall, Cases) {
  const Case cases[] = {
      {"plain", "small/file.txt", "hello, fish", ""},
      {"empty body", "small/empty", "", ""},
      {"no announced length", "nolength/-/small/file.txt", "hello, fish", ""},
      {"redirect chain", "redirect=3/-/small/file.txt", "hello, fish", ""},
      {"ten redirects", "redirect=10/-/small/file.txt", "hello, fish", ""},
      {"eleven redirects", "redirect=11/-/small/file.txt", "", "download failed: "},
      {"redirect to http", "tohttp/-/small/file.txt", "", "download failed: "},
      {"http scheme", "http://127.0.0.1:1/x", "", "update URL must be https"},
      {"capital scheme", "HTTPS://127.0.0.1:1/x", "", "update URL must be https"},
      {"not an address", "https://[::1", "", "download failed: "},
      {"missing file", "small/nothing", "", "download failed: HTTP status 404 Not Found"},
      {"server error", "status=503/-/x", "", "download failed: HTTP status 503"},
      {"cut connection", "cut=100/-/small/kilo", "", "download interrupted: "},
      {"announced above the limit", "announce=268435457/-/small/kilo", "",
       "download is larger than allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = http_client();
    ASSERT_TRUE(client) << client.error();
    std::string address = c.address.find("://") == std::string::npos ? url(c.address) : c.address;
    auto got = fetch_small(*client, address);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.body);
    } else if (c.error.ends_with(": ")) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
      EXPECT_GT(got.error().size(), c.error.size());
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
    }
  }
}

TEST_F(FetchSmall, RefusedSchemesMakeNoRequest) {
  auto client = http_client();
  size_t before = HttpsServer::shared().log().size();
  auto port = url("").substr(std::string("https://").size());
  EXPECT_EQ(fetch_small(*client, "http://" + port + "small/file.txt").error(),
            "update URL must be https");
  // Only the log request itself reached the server.
  EXPECT_EQ(HttpsServer::shared().log().size(), before + 1);
}

TEST_F(FetchSmall, UntrustedCertificateFails) {
  const char* saved = std::getenv("SSL_CERT_FILE");
  std::string keep = saved ? saved : "";
  ::setenv("SSL_CERT_FILE", "/nonexistent/ca.pem", 1);
  auto client = http_client();
  auto got = fetch_small(*client, url("small/file.txt"));
  ::setenv("SSL_CERT_FILE", keep.c_str(), 1);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("download failed: ")) << got.error();
}

TEST_F(FetchSmall, StalledBodyIsInterrupted) {
  // The stall limit is one second while the server holds the body for five, so the read is given
  // up and reported as interrupted rather than failed.
  auto client = http_client({.stall = std::chrono::seconds(1)});
  auto got = fetch_small(*client, url("stall=5/-/small/kilo"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("download interrupted: ")) << got.error();
}

TEST_F(FetchSmall, WholeExchangeTimeLimit) {
  // Under a one-second limit on the whole exchange, a trickling body is reported as interrupted
  // while a head delayed three seconds is reported as failed, so the two prefixes separate a
  // timeout during the body from one before it.
  auto client = http_client({.small = std::chrono::seconds(1)});
  auto slow_body = fetch_small(*client, url("trickle=50:10/-/small/kilo"));
  ASSERT_FALSE(slow_body);
  EXPECT_TRUE(slow_body.error().starts_with("download interrupted: ")) << slow_body.error();
  auto slow_head = fetch_small(*client, url("delay=3/-/small/kilo"));
  ASSERT_FALSE(slow_head);
  EXPECT_TRUE(slow_head.error().starts_with("download failed: ")) << slow_head.error();
}

// Only a clean close before the announced length counts as ending early; every other way a
// body can fail stays a failure. `fetch_small` reports both the same way (the table above).
TEST_F(FetchSmall, BodyEndedEarlyIsTellableFromAFailedRead) {
  struct Row {
    const char* name;
    std::string path;
    StreamOutcome::Kind kind;
    bool ended_early;
    size_t received;
  };
  // A reset or a stall breaks the body without a clean close, so ended_early stays false; the
  // announce=5000 row receives all 1000 bytes yet ends early because 5000 were promised, and with
  // no announced length a close just ends the body.
  const Row rows[] = {
      {"whole", "small/kilo", StreamOutcome::Kind::Done, false, 1000},
      {"cut after some bytes", "cut=100/-/small/kilo", StreamOutcome::Kind::BodyFailed, true, 100},
      {"cut before any byte", "cut=0/-/small/kilo", StreamOutcome::Kind::BodyFailed, true, 0},
      {"announced longer than sent", "announce=5000/-/small/kilo", StreamOutcome::Kind::BodyFailed,
       true, 1000},
      {"no announced length", "nolength/-/small/kilo", StreamOutcome::Kind::Done, false, 1000},
      {"reset", "reset=100/-/small/kilo", StreamOutcome::Kind::BodyFailed, false, 100},
      {"stalled", "stall=5/-/small/kilo", StreamOutcome::Kind::BodyFailed, false, 500},
  };
  auto client = http_client({.stall = std::chrono::seconds(1)});
  ASSERT_TRUE(client) << client.error();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    size_t received = 0;
    StreamOutcome out = client->get(
        url(r.path), {}, std::chrono::seconds(0), [](const ResponseHead&) -> Status { return {}; },
        [&](std::string_view chunk) -> Status {
          received += chunk.size();
          return {};
        });
    EXPECT_EQ(out.kind, r.kind) << out.error;
    EXPECT_EQ(out.ended_early, r.ended_early) << out.error;
    EXPECT_EQ(received, r.received);
    EXPECT_EQ(out.error.empty(), r.kind == StreamOutcome::Kind::Done);
  }
}

// What a callback throws ends the transfer as its failure, with its text; the client's next
// transfer works as before.
TEST_F(FetchSmall, ExceptionsFromCallbacksFailTheTransfer) {
  struct Row {
    const char* name;
    bool in_head;
    std::function<void()> raise;
    std::string error;
  };
  // bad_alloc becomes "out of memory", another std::exception its own text, and anything else
  // "unknown error".
  const Row rows[] = {
      {"head, out of memory", true, [] { throw std::bad_alloc(); }, "out of memory"},
      {"head, other", true, [] { throw std::runtime_error("no room"); }, "no room"},
      {"body, out of memory", false, [] { throw std::bad_alloc(); }, "out of memory"},
      {"body, other", false, [] { throw std::runtime_error("no room"); }, "no room"},
      {"body, not an exception class", false, [] { throw 7; }, "unknown error"},
  };
  auto client = http_client();
  ASSERT_TRUE(client) << client.error();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    size_t received = 0;
    StreamOutcome out = client->get(
        url("small/kilo"), {}, std::chrono::seconds(0),
        [&](const ResponseHead&) -> Status {
          if (r.in_head) r.raise();
          return {};
        },
        [&](std::string_view chunk) -> Status {
          if (!r.in_head) r.raise();
          received += chunk.size();
          return {};
        });
    // Every throw gives Rejected, and received stays 0 because the body callback throws before
    // counting its first chunk.
    EXPECT_EQ(out.kind, StreamOutcome::Kind::Rejected);
    EXPECT_EQ(out.error, r.error);
    EXPECT_EQ(received, 0u);
    // The same client must still fetch normally after a callback threw.
    auto again = fetch_small(*client, url("small/file.txt"));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, "hello, fish");
  }
}

TEST_F(FetchSmall, RequestHeaders) {
  auto client = http_client();
  // The ?headers query makes this request's logged path unique, so the row found below belongs to
  // this test.
  ASSERT_TRUE(fetch_small(*client, url("small/file.txt?headers")));
  auto log = HttpsServer::shared().log();
  auto it = std::find_if(log.begin(), log.end(),
                         [](const auto& row) { return row[0] == "/small/file.txt?headers"; });
  ASSERT_NE(it, log.end());
  // Columns follow the server's log layout: 2 is the user agent, 3 accept-encoding, 4 the
  // protocol, which must be HTTP/1.1.
  EXPECT_EQ((*it)[2], "Pelmora-Desktop/0.8.27");
  EXPECT_TRUE((*it)[3].is_null());
  EXPECT_EQ((*it)[4], "HTTP/1.1");
}
}  // namespace
}  // namespace update
