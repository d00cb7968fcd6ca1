/*
 * Tests how an IPC request's command name is read from its URL path, and how its origin is taken
 * from the Origin and Referer headers and matched against the app's own origin.
 */
#include <gtest/gtest.h>

#include "shell/bridge/ipc_request.hpp"

namespace {
using shell::command_from_path;
using shell::request_origin;

// The leading slash is dropped and the rest percent-decoded. Escaped and literal separators give
// the same name, and decoded spaces are kept. An empty name, a truncated or non-hex escape, or a
// decoded NUL gives no command.
TEST(IpcRequest, CommandComesFromThePercentDecodedPath) {
  EXPECT_EQ(command_from_path("/pelmora_quit"), "pelmora_quit");
  EXPECT_EQ(command_from_path("/plugin%3Awindow%7Cclose"), "plugin:window|close");
  EXPECT_EQ(command_from_path("/plugin:window|close"), "plugin:window|close");
  EXPECT_EQ(command_from_path("/pelmora_quit%20"), "pelmora_quit ");
  EXPECT_EQ(command_from_path("/"), std::nullopt);
  EXPECT_EQ(command_from_path("/bad%2"), std::nullopt);
  EXPECT_EQ(command_from_path("/bad%zz"), std::nullopt);
  EXPECT_EQ(command_from_path("/nul%00"), std::nullopt);
}

// An Origin header wins even over a different Referer; without one, the Referer's scheme and
// authority are used with path and query dropped. Only the exact own origin counts as own: the
// literal null origin, a longer host, another scheme, or an authority with user info don't. An
// empty Origin next to a Referer with no authority gives no origin.
TEST(IpcRequest, OriginHeaderElseRefererAuthority) {
  struct Case {
    std::optional<std::string_view> origin, referer;
    std::optional<std::string> expected;
    bool own;
  };
  const Case cases[] = {
      {"app://localhost", std::nullopt, "app://localhost", true},
      {"app://localhost", "https://evil.example/", "app://localhost", true},
      {std::nullopt, "app://localhost/launcher/index.html", "app://localhost", true},
      {std::nullopt, "app://localhost?x", "app://localhost", true},
      {"null", "app://localhost/", "null", false},
      {"app://localhost.evil", std::nullopt, "app://localhost.evil", false},
      {"http://127.0.0.1:8080", std::nullopt, "http://127.0.0.1:8080", false},
      {std::nullopt, "app://user@localhost/", "app://user@localhost", false},
      {std::nullopt, std::nullopt, std::nullopt, false},
      {std::nullopt, "not a url", std::nullopt, false},
      {"", "app://", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto origin = request_origin(c.origin, c.referer);
    EXPECT_EQ(origin, c.expected);
    EXPECT_EQ(shell::is_own_origin(origin), c.own);
  }
}
}  // namespace
