/*
 * Speaks the Discord client's local socket protocol: it finds a socket whose listener runs as our
 * user, exchanges length-prefixed JSON frames, and answers pings while it waits for a reply.
 * connect opens a pipe, sends the handshake frame and waits in response for READY. activity sends
 * one SET_ACTIVITY frame and waits for the reply carrying its nonce. Each call computes one
 * deadline from its timeout, and every read, write and poll inside the call uses that deadline.
 * IpcClient adapts these functions to the Client interface and keeps only each error's text.
 */
#include "presence/ipc_client.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pelmora/build_config.hpp"

namespace discord::ipc {
namespace {
Error invalid() {
  return {ErrorKind::kInvalidData, std::string(kInvalidResponse)};
}
Error timed_out() {
  return {ErrorKind::kTimedOut, ""};
}
Error io(int err) {
  return {ErrorKind::kIo, std::strerror(err)};
}

// Waits until the socket is ready for `events` or the deadline passes.
IoStatus await(int fd, short events, Deadline deadline) {
  for (;;) {
    // Rounding up means that 0.3 ms left still polls for 1 ms instead of 0. A poll that returns 0
    // loops back, finds no time left and reports a time-out.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Deadline::clock::now());
    if (left.count() <= 0) return std::unexpected(timed_out());
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return {};
    // EINTR loops back and recomputes the remaining time, so a signal never stretches the
    // deadline.
    if (n < 0 && errno != EINTR) return std::unexpected(io(errno));
  }
}

// Least significant byte first: 0x00000102 gives the bytes 02 01 00 00.
void put_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t get_le32(const char* p) {
  uint32_t v = 0;
  // p[3] is the most significant byte, which undoes put_le32. The unsigned char cast stops bytes
  // above 0x7F from sign-extending.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Gives null when v is not an object, the key is missing or the value is not a string, so callers
// test one pointer.
const std::string* string_member(const nlohmann::json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::string join(const std::string& base, std::string_view name) {
  // An empty base gives the bare name. A trailing slash is not doubled: "/tmp/" and "/tmp" both
  // give "/tmp/discord-ipc-0".
  if (base.empty()) return std::string(name);
  return base.back() == '/' ? base + std::string(name) : base + "/" + std::string(name);
}

// IpcClient casts each Connection it is handed back to this type, so it must only receive
// connections its own connect made.
class IpcConnection : public Connection {
 public:
  explicit IpcConnection(Pipe pipe) : pipe(std::move(pipe)) {}
  Pipe pipe;
};

class IpcClient : public Client {
 public:
  explicit IpcClient(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  common::Result<std::unique_ptr<Connection>> connect(const std::string& application_id) override {
    auto pipe =
        ipc::connect(application_id, socket_candidates_from_environment(), timeout_, geteuid());
    // Only the text survives. The ErrorKind is dropped at this boundary.
    if (!pipe) return common::fail(pipe.error().text);
    return std::make_unique<IpcConnection>(std::move(*pipe));
  }

  common::Status activity(Connection& connection, const std::optional<Activity>& activity,
                          uint64_t nonce) override {
    auto done =
        ipc::activity(static_cast<IpcConnection&>(connection).pipe, activity, nonce, timeout_);
    if (!done) return common::fail(done.error().text);
    return {};
  }

 private:
  std::chrono::milliseconds timeout_;
};
}  // namespace

// The socket is non-blocking: recv repeats until all size bytes arrive, and polls only when it
// would block. A return of 0 means the peer closed before the bytes came.
IoStatus Pipe::read_exact(char* data, size_t size, Deadline deadline) {
  while (size > 0) {
    const ssize_t n = recv(fd(), data, size, 0);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
    } else if (n == 0) {
      return std::unexpected(Error{ErrorKind::kIo, "end of stream"});
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto ready = await(fd(), POLLIN, deadline); !ready) return ready;
    } else if (errno != EINTR) {
      return std::unexpected(io(errno));
    }
  }
  return {};
}

IoStatus Pipe::write_all(std::string_view data, Deadline deadline) {
  while (!data.empty()) {
    // MSG_NOSIGNAL: a peer that went away gives EPIPE here, never SIGPIPE.
    const ssize_t n = send(fd(), data.data(), data.size(), MSG_NOSIGNAL);
    // A zero-byte send just repeats the loop. Partial sends trim the view until nothing is left.
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto ready = await(fd(), POLLOUT, deadline); !ready) return ready;
    } else if (errno != EINTR) {
      return std::unexpected(io(errno));
    }
  }
  return {};
}

IoResult<std::string> encode_frame(uint32_t opcode, const nlohmann::json& body) {
  // The replace handler substitutes invalid UTF-8 instead of throwing, so any string from the page
  // can be encoded.
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A body of exactly kMaxBody bytes still passes. response applies the same limit to incoming
  // lengths.
  if (text.size() > kMaxBody) return std::unexpected(invalid());
  std::string out;
  // Frame layout: the opcode, then the body length, both as 4-byte little-endian values, then the
  // JSON text.
  out.reserve(8 + text.size());
  put_le32(out, opcode);
  put_le32(out, static_cast<uint32_t>(text.size()));
  return out + text;
}

std::vector<std::string> socket_candidates(
    const std::function<std::optional<std::string>(const char*)>& getenv) {
  std::vector<std::string> bases;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"})
    if (auto value = getenv(name)) bases.push_back(*value);
  // "/tmp" is always tried last, after whichever variables are set. With only XDG_RUNTIME_DIR set:
  // 2 bases x 4 sub-directories x 10 = 80 paths.
  bases.emplace_back("/tmp");
  std::vector<std::string> out;
  for (const auto& base : bases) {
    for (std::string_view sub :
         {"", "app/com.discordapp.Discord", "app/dev.vencord.Vesktop", "snap.discord"}) {
      // The empty sub-directory stands for the base itself.
      const std::string dir = sub.empty() ? base : join(base, sub);
      for (int i = 0; i < 10; ++i) out.push_back(join(dir, "discord-ipc-" + std::to_string(i)));
    }
  }
  return out;
}

std::vector<std::string> socket_candidates_from_environment() {
  return socket_candidates([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  });
}

nlohmann::json handshake_body(std::string_view application_id) {
  return {{"client_id", application_id}, {"v", 1}};
}

nlohmann::json request_body(const std::optional<Activity>& activity, uint64_t nonce, int64_t pid) {
  // With no activity the request carries "activity": null. This is how the loop clears what
  // Discord shows.
  nlohmann::json shown = nullptr;
  if (activity) {
    shown = {{"buttons", nlohmann::json::array({{{"label", "Visit Pelmora"},
                                                 {"url", build_config::kDiscordButtonUrl}}})},
             {"details", activity->details},
             {"state", activity->state}};
  }
  return {{"args", {{"activity", shown}, {"pid", pid}}},
          {"cmd", "SET_ACTIVITY"},
          {"nonce", std::to_string(nonce)}};
}

IoResult<Pipe> open_pipe(const std::vector<std::string>& candidates, uid_t owner) {
  for (const auto& path : candidates) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that does not fit would name another socket once cut short: skip it.
    if (path.size() >= sizeof address.sun_path) continue;
    std::memcpy(address.sun_path, path.data(), path.size());
    // Each failed candidate moves on to the next; the Pipe's destructor closes its socket.
    Pipe pipe(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (pipe.fd() < 0) continue;
    if (::connect(pipe.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      continue;
    // Shared directories such as /tmp let anyone listen under these names: only a listener
    // running as our own user hears the activity and our process id.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(pipe.fd(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != owner)
      continue;
    return pipe;
  }
  // Reached also when sockets existed but every listener ran as another user.
  return std::unexpected(Error{ErrorKind::kNotFound, std::string(kNotRunning)});
}

IoStatus frame(Pipe& pipe, uint32_t opcode, const nlohmann::json& body, Deadline deadline) {
  auto bytes = encode_frame(opcode, body);
  if (!bytes) return std::unexpected(bytes.error());
  return pipe.write_all(*bytes, deadline);
}

IoStatus response(Pipe& pipe, const std::optional<std::string>& nonce, Deadline deadline) {
  for (int frames = 0;; ++frames) {
    // After 16 frames without a match the reply counts as invalid, so a chatty peer cannot hold
    // the call past this count.
    if (frames == 16) return std::unexpected(invalid());
    char header[8];
    if (auto r = pipe.read_exact(header, sizeof header, deadline); !r) return r;
    const uint32_t opcode = get_le32(header);
    const uint32_t length = get_le32(header + 4);
    if (length > kMaxBody) return std::unexpected(invalid());
    std::string body(length, '\0');
    if (auto r = pipe.read_exact(body.data(), length, deadline); !r) return r;
    // Parsing with exceptions off yields a discarded value for bad JSON instead of throwing.
    const auto value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded()) return std::unexpected(invalid());
    if (opcode == OP_FRAME) {
      const std::string* evt = string_member(value, "evt");
      // An ERROR event fails the call whether or not its nonce matches.
      if (evt && *evt == "ERROR") return std::unexpected(invalid());
      if (!nonce) {
        if (evt && *evt == "READY") return {};
      } else {
        const std::string* got = string_member(value, "nonce");
        const std::string* cmd = string_member(value, "cmd");
        // Frames for other nonces or commands are skipped and counted toward the 16.
        if (got && *got == *nonce && cmd && *cmd == "SET_ACTIVITY") return {};
      }
    } else if (opcode == OP_PING) {
      // A ping's body is echoed back as a pong within the same deadline, then reading goes on.
      if (auto r = frame(pipe, OP_PONG, value, deadline); !r) return r;
    } else {
      return std::unexpected(invalid());
    }
  }
}

IoResult<Pipe> connect(std::string_view application_id, const std::vector<std::string>& candidates,
                       std::chrono::milliseconds timeout, uid_t owner) {
  const Deadline deadline = Deadline::clock::now() + timeout;
  auto pipe = open_pipe(candidates, owner);
  if (!pipe) return pipe;
  // open_pipe has no deadline of its own. If the search used up the timeout, the call fails before
  // the handshake.
  if (Deadline::clock::now() >= deadline) return std::unexpected(timed_out());
  if (auto r = frame(*pipe, OP_HANDSHAKE, handshake_body(application_id), deadline); !r)
    return std::unexpected(r.error());
  if (auto r = response(*pipe, std::nullopt, deadline); !r) return std::unexpected(r.error());
  return pipe;
}

IoStatus activity(Pipe& pipe, const std::optional<Activity>& activity, uint64_t nonce,
                  std::chrono::milliseconds timeout) {
  // Each request gets a fresh deadline that covers both the send and the reply.
  const Deadline deadline = Deadline::clock::now() + timeout;
  if (auto r = frame(pipe, OP_FRAME, request_body(activity, nonce, getpid()), deadline); !r)
    return r;
  return response(pipe, std::to_string(nonce), deadline);
}

std::unique_ptr<Client> make_client(const Timing& timing) {
  // io_deadline bounds each connect and each request separately.
  return std::make_unique<IpcClient>(timing.io_deadline);
}
}  // namespace discord::ipc
