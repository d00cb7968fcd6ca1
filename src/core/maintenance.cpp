#include "core/maintenance.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pelmora/build_config.hpp"
#include "update/updates.hpp"

extern char** environ;

namespace core::maintenance {
namespace {
namespace fs = std::filesystem;

// Starts `exe` without arguments once this process has ended. The child keeps nothing of ours
// but a pipe and the standard streams, so our bus connection (and with it the single-instance
// name) is gone before the new instance asks for that name.
common::Status start_after_exit(const std::string& exe) {
  if (::access(exe.c_str(), X_OK) != 0)
    return common::fail(std::string("restart Pelmora: ") + std::strerror(errno));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return common::fail(std::string("restart Pelmora: ") + std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return common::fail(std::string("restart Pelmora: ") + std::strerror(error));
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    const int wait_fd = fds[0];
    if (wait_fd > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(wait_fd - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(wait_fd + 1), ~0u, 0u);
    char byte;
    for (;;) {
      ssize_t n = ::read(wait_fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      break;  // end of file: the last holder of the write end has ended
    }
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    ::execve(exe.c_str(), argv, environ);
    ::_exit(127);
  }
  ::close(fds[0]);
  // The write end stays open (close-on-exec) until this process ends.
  return {};
}
}  // namespace

std::optional<std::string_view> mode_of(std::span<const std::string> args) {
  for (const auto& arg : args) {
    if (arg == "--repair") return "repair";
    if (arg == "--uninstall") return "uninstall";
  }
  return std::nullopt;
}

std::optional<std::string_view> pelmora_maintenance_mode(const shell::App& app) {
  return mode_of(app.args());
}

void forward(shell::App& app, std::span<const std::string> args) {
  if (auto mode = mode_of(args))
    (void)app.emit_to("main", "pelmora-maintenance", nlohmann::json(std::string(*mode)));
}

common::Result<std::string> restart_target() {
  std::error_code ec;
  if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) {
    if (fs::is_regular_file(appimage, ec)) return std::string(appimage);
  }
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return common::fail(ec.message());
  return exe.string();
}

common::Status pelmora_repair(shell::App& app) {
  std::string identifier = app.context().identifier;
  if (identifier.empty()) identifier = build_config::kIdentifier;
  if (auto data = update::local_data_dir(identifier)) {
    std::error_code ignored;
    fs::remove_all(*data / "bundles", ignored);
  }
  auto exe = restart_target();
  if (!exe) return common::fail(exe.error());
  if (auto started = start_after_exit(*exe); !started) return started;
  app.exit(0);
  return {};
}

common::Status pelmora_uninstall(shell::App&, bool) {
  return common::fail("removing the app from here is a Windows feature");
}
}  // namespace core::maintenance
