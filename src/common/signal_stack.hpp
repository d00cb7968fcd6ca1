// Every thread the shell starts declares a ThreadSignalStack first: the fatal-signal handler
// then has a stack to run on when the thread's own is used up, and knows where the thread's
// stack lies for its walk of the frames.
#pragma once
#include <cstddef>
#include <cstdint>

namespace common {
struct StackBounds {
  uintptr_t low = 0;
  uintptr_t high = 0;
};

// The calling thread's stack as its ThreadSignalStack noted it; zero when it has none, as for
// threads that libraries start. Safe in a signal handler.
StackBounds noted_stack() noexcept;

class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
};
}  // namespace common
