// The client side of the Discord client's local protocol: socket search, framing, handshake,
// SET_ACTIVITY requests and pings.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/posix_file.hpp"
#include "presence/client.hpp"
#include "presence/presence.hpp"

namespace discord::ipc {
inline constexpr uint32_t OP_HANDSHAKE = 0;
inline constexpr uint32_t OP_FRAME = 1;
inline constexpr uint32_t OP_PING = 3;
inline constexpr uint32_t OP_PONG = 4;
inline constexpr size_t kMaxBody = 65536;
inline constexpr std::string_view kInvalidResponse = "Invalid Discord IPC response";
inline constexpr std::string_view kNotRunning = "Discord is not running";

enum class ErrorKind { kNotFound, kInvalidData, kTimedOut, kIo };
struct Error {
  ErrorKind kind;
  std::string text;  // empty for a time-out
};
template <typename T>
using IoResult = std::expected<T, Error>;
using IoStatus = std::expected<void, Error>;
using Deadline = std::chrono::steady_clock::time_point;

// A connected Unix-domain stream socket; closed when dropped.
class Pipe {
 public:
  explicit Pipe(int fd) : fd_(fd) {}
  int fd() const { return fd_.get(); }

  IoStatus read_exact(char* data, size_t size, Deadline deadline);
  IoStatus write_all(std::string_view data, Deadline deadline);

 private:
  common::Fd fd_;
};

// Header and compact JSON body of one frame; a body over kMaxBody bytes is refused.
IoResult<std::string> encode_frame(uint32_t opcode, const nlohmann::json& body);

// The sockets to try, in order: each base ("XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP" when set,
// then "/tmp") x each sub-directory x "discord-ipc-0" .. "discord-ipc-9".
std::vector<std::string> socket_candidates(
    const std::function<std::optional<std::string>(const char*)>& getenv);
std::vector<std::string> socket_candidates_from_environment();

nlohmann::json handshake_body(std::string_view application_id);
nlohmann::json request_body(const std::optional<Activity>& activity, uint64_t nonce, int64_t pid);

// Connects to the first candidate that accepts and whose listener runs as `owner`.
IoResult<Pipe> open_pipe(const std::vector<std::string>& candidates, uid_t owner);
IoStatus frame(Pipe& pipe, uint32_t opcode, const nlohmann::json& body, Deadline deadline);
// Reads frames (at most 16) until READY (no nonce) or the SET_ACTIVITY reply with `nonce`.
IoStatus response(Pipe& pipe, const std::optional<std::string>& nonce, Deadline deadline);

IoResult<Pipe> connect(std::string_view application_id, const std::vector<std::string>& candidates,
                       std::chrono::milliseconds timeout, uid_t owner);
IoStatus activity(Pipe& pipe, const std::optional<Activity>& activity, uint64_t nonce,
                  std::chrono::milliseconds timeout);

// The loop's client over the real sockets, searched afresh at each connect.
std::unique_ptr<Client> make_client(const Timing& timing);
}  // namespace discord::ipc
