#include "presence/notifier.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace discord {
Notifier::Notifier() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void Notifier::notify() {
  const uint64_t one = 1;
  // A full counter still means a pending wake-up, so a failed write loses nothing.
  if (fd_ && write(fd_.get(), &one, sizeof one) < 0) return;
}

bool Notifier::wait(std::chrono::milliseconds timeout) {
  if (!fd_) return false;
  pollfd p{fd_.get(), POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  uint64_t count;
  return read(fd_.get(), &count, sizeof count) == sizeof count;
}
}  // namespace discord
