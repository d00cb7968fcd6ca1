// A scripted Discord client for tests: a Unix socket whose accepted connections run a script.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace fake {
// json() parses without throwing: a body that is not JSON gives a discarded value instead of an
// exception.
struct Frame {
  uint32_t opcode;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// Does not own the descriptor: Peer closes it after the script returns.
class PeerConn {
 public:
  explicit PeerConn(int fd) : fd_(fd) {}
  // The next frame from the client, or none on end of stream or after 5 s.
  std::optional<Frame> read() {
    char header[8];
    if (!read_exact(header, 8)) return std::nullopt;
    // The header is the opcode followed by the body length, each 4 bytes copied in host byte
    // order.
    uint32_t op, len;
    std::memcpy(&op, header, 4);
    std::memcpy(&len, header + 4, 4);
    Frame f{op, std::string(len, '\0')};
    if (!read_exact(f.body.data(), len)) return std::nullopt;
    return f;
  }
  // Passing length lets a script announce a length other than the body's own, such as 65537 with
  // an empty body. Send failures end the write quietly, and MSG_NOSIGNAL keeps a closed client
  // from raising SIGPIPE.
  void write_raw(uint32_t opcode, const std::string& body, std::optional<uint32_t> length = {}) {
    std::string out(8, '\0');
    const uint32_t len = length.value_or(static_cast<uint32_t>(body.size()));
    std::memcpy(out.data(), &opcode, 4);
    std::memcpy(out.data() + 4, &len, 4);
    out += body;
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void write(uint32_t opcode, const nlohmann::json& body) { write_raw(opcode, body.dump()); }

 private:
  // Loops over short reads. Each wait is limited to 5 s, and an error or end of stream returns
  // false.
  bool read_exact(char* p, size_t n) {
    while (n > 0) {
      pollfd pfd{fd_, POLLIN, 0};
      if (poll(&pfd, 1, 5000) <= 0) return false;
      const ssize_t got = recv(fd_, p, n, 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  int fd_;
};

class Peer {
 public:
  using Script = std::function<void(PeerConn&)>;
  // Listens at `path` at once; serves up to `connections` clients, one after the other.
  Peer(const std::string& path, Script script, int connections = 1) : script_(std::move(script)) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0)
      throw std::runtime_error("cannot listen at " + path + ": " + std::strerror(errno));
    // Serves one client at a time: it accepts, runs the script, then closes the connection. It
    // stops early if no client arrives within 5 s or if accept fails.
    thread_ = std::thread([this, connections] {
      for (int i = 0; i < connections; ++i) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return;
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        ++accepted;
        PeerConn conn(c);
        script_(conn);
        close(c);
      }
    });
  }
  // The join waits for the serving thread before the listening descriptor is closed under it.
  ~Peer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  // Counted when a client is accepted, before its script runs. It is atomic because the test
  // thread reads it.
  std::atomic<int> accepted{0};

 private:
  int fd_;
  Script script_;
  std::thread thread_;
};
}  // namespace fake
