/*
 * Tests crash::parse_dsn on addresses built from an https scheme, a 32-character lowercase hex
 * public key before '@', a host with an optional port, and a project id that must be the only path
 * segment. A valid address is split into these parts, and envelope_url is built from them. Every
 * other shape is refused, and the test checks the exact error text for each.
 */
#include "crash/crash_dsn.hpp"

#include <gtest/gtest.h>

namespace {
using crash::parse_dsn;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

std::string address(std::string_view rest) {
  return "https://" + std::string(kKey) + rest.data();
}

TEST(CrashDsn, ParsesTheServiceShape) {
  auto dsn = parse_dsn(address("@o1.ingest.crash.example/42"));
  ASSERT_TRUE(dsn) << dsn.error();
  EXPECT_EQ(dsn->public_key, kKey);
  EXPECT_EQ(dsn->host, "o1.ingest.crash.example");
  // With no port in the address, port is empty and envelope_url leaves it out; with 8443 it
  // appears after the host.
  EXPECT_FALSE(dsn->port);
  EXPECT_EQ(dsn->project, "42");
  EXPECT_EQ(dsn->envelope_url(), "https://o1.ingest.crash.example/api/42/envelope/");

  auto local = parse_dsn(address("@127.0.0.1:8443/7"));
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(local->port, 8443);
  EXPECT_EQ(local->envelope_url(), "https://127.0.0.1:8443/api/7/envelope/");
}

TEST(CrashDsn, RefusesWhatIsNotAnAddress) {
  struct Row {
    std::string dsn;
    const char* error;
  };
  // Each row breaks one part: the scheme, the key's presence, case, length or a secret after a
  // colon, the host, the port (empty, 0, 65536 or not digits), or the project id (empty, not a
  // number, with a prefix segment or followed by a query).
  const Row rows[] = {
      {"http://" + std::string(kKey) + "@host/42", "unsupported scheme"},
      {"not an address", "unsupported scheme"},
      {"https://host/42", "missing public key"},
      {"https://@host/42", "missing public key"},
      {"https://key@host/42", "invalid public key"},
      {"https://0123456789ABCDEF0123456789ABCDEF@host/42", "invalid public key"},
      {address(":secret@host/42"), "invalid public key"},
      {address("@/42"), "missing host"},
      {address("@ho st/42"), "invalid host"},
      {address("@host:/42"), "invalid port"},
      {address("@host:0/42"), "invalid port"},
      {address("@host:65536/42"), "invalid port"},
      {address("@host:8x/42"), "invalid port"},
      {address("@host"), "missing project id"},
      {address("@host/"), "missing project id"},
      {address("@host/abc"), "invalid project id"},
      {address("@host/prefix/42"), "invalid project id"},
      {address("@host/42?x=1"), "invalid project id"},
  };
  for (const Row& row : rows) {
    auto dsn = parse_dsn(row.dsn);
    ASSERT_FALSE(dsn) << row.dsn;
    EXPECT_EQ(dsn.error(), row.error) << row.dsn;
  }
}
}  // namespace
