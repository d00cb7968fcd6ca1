#include "common/restart.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

extern char** environ;

namespace common {
common::Status start_after_exit(const std::string& exe) {
  if (::access(exe.c_str(), X_OK) != 0) return common::fail(std::strerror(errno));
  const pid_t old_process = ::getpid();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return common::fail(std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid < 0) {
    int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return common::fail(std::strerror(error));
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    const int wait_fd = fds[0];
    // Closed by name as well: where close_range is refused, a kept write end would never let
    // the wait below see end of file.
    ::close(fds[1]);
    if (wait_fd > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(wait_fd - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(wait_fd + 1), ~0u, 0u);
    char byte;
    for (;;) {
      ssize_t n = ::read(wait_fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      break;  // end of file: the last holder of the write end has ended
    }
    // An ending process closes its files before it hands its children on; until then the old
    // process still exists. Waiting for the new parent bounds the wait, should it never come.
    const timespec tick{0, 1'000'000};
    for (int i = 0; i < 5000 && ::getppid() == old_process; ++i) ::nanosleep(&tick, nullptr);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    ::execve(exe.c_str(), argv, environ);
    ::_exit(127);
  }
  ::close(fds[0]);
  // The write end stays open (close-on-exec) until this process ends.
  return {};
}
}  // namespace common
