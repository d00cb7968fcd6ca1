// A wake-up notifier over an eventfd: a wake-up given while nobody waits stays pending.
#pragma once
#include <chrono>

namespace discord {
class Notifier {
 public:
  Notifier();
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  bool valid() const { return fd_ >= 0; }
  void notify();
  // Waits for a wake-up or the timeout; true when woken. Takes the pending wake-up.
  bool wait(std::chrono::milliseconds timeout);

 private:
  int fd_;
};
}  // namespace discord
