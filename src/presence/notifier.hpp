// A wake-up notifier over an eventfd: a wake-up given while nobody waits stays pending.
#pragma once
#include <chrono>

#include "common/posix_file.hpp"

namespace discord {
class Notifier {
 public:
  Notifier();

  bool valid() const { return bool(fd_); }
  void notify();
  // Waits for a wake-up or the timeout; true when woken. Takes the pending wake-up.
  bool wait(std::chrono::milliseconds timeout);

 private:
  common::Fd fd_;
};
}  // namespace discord
