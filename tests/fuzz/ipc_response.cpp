// Discord IPC: reading the peer's frames over a socket pair until READY or the reply to a
// request. The first input byte chooses between the two (odd: a reply to nonce "7"); the rest
// is what the peer sends before it closes. Every ping is answered with its own body and
// nothing else is sent back; input that ends early is an end of stream, never a wait.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "check.hpp"
#include "presence/ipc_client.hpp"

namespace {
uint32_t le32(std::string_view p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// The bodies of the frames in `bytes` (whole frames only) with the given opcode.
std::vector<nlohmann::json> bodies(std::string_view bytes, uint32_t opcode, size_t limit) {
  std::vector<nlohmann::json> out;
  for (size_t frames = 0; frames < limit && bytes.size() >= 8; ++frames) {
    const uint32_t op = le32(bytes);
    const uint32_t length = le32(bytes.substr(4));
    if (length > discord::ipc::kMaxBody || bytes.size() - 8 < length) break;
    const auto body = nlohmann::json::parse(bytes.substr(8, length), nullptr, false);
    if (body.is_discarded()) break;
    if (op == opcode) out.push_back(body);
    bytes.remove_prefix(8 + length);
  }
  return out;
}

// Whether `bytes` is nothing but whole pong frames with JSON bodies.
bool only_pongs(std::string_view bytes) {
  while (!bytes.empty()) {
    if (bytes.size() < 8 || le32(bytes) != discord::ipc::OP_PONG) return false;
    const uint32_t length = le32(bytes.substr(4));
    if (length > discord::ipc::kMaxBody || bytes.size() - 8 < length) return false;
    if (nlohmann::json::parse(bytes.substr(8, length), nullptr, false).is_discarded()) return false;
    bytes.remove_prefix(8 + length);
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::optional<std::string> nonce =
      data[0] & 1 ? std::optional<std::string>("7") : std::nullopt;
  const std::string_view sent(reinterpret_cast<const char*>(data) + 1, size - 1);

  int fds[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
  const int peer = fds[1];
  std::thread writer([&] {
    std::string_view rest = sent;
    while (!rest.empty()) {
      const ssize_t n = ::send(peer, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;  // the client went away
      rest.remove_prefix(static_cast<size_t>(n));
    }
    ::shutdown(peer, SHUT_WR);
  });
  std::string answered;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(peer, buffer, sizeof buffer, 0)) > 0;)
      answered.append(buffer, static_cast<size_t>(n));
  });

  {
    discord::ipc::Pipe pipe(fds[0]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto result = discord::ipc::response(pipe, nonce, deadline);
    if (!result) {
      FUZZ_CHECK(result.error().kind != discord::ipc::ErrorKind::kTimedOut);
      if (result.error().kind == discord::ipc::ErrorKind::kInvalidData)
        FUZZ_CHECK(result.error().text == discord::ipc::kInvalidResponse);
    }
  }  // closing the client's end lets the peer's threads finish
  writer.join();
  reader.join();
  ::close(peer);

  const auto pings = bodies(sent, discord::ipc::OP_PING, 16);
  const auto pongs = bodies(answered, discord::ipc::OP_PONG, 16);
  FUZZ_CHECK(pongs.size() <= pings.size());
  for (size_t i = 0; i < pongs.size(); ++i) FUZZ_CHECK(pongs[i] == pings[i]);
  FUZZ_CHECK(only_pongs(answered));
  return 0;
}
