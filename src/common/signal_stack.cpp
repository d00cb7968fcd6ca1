#include "common/signal_stack.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace common {
namespace {
constexpr size_t kAltStackSize = 64 * 1024;
// Where the calling thread's stack lies, noted when the thread started.
constinit thread_local StackBounds t_stack{};
}  // namespace

StackBounds noted_stack() noexcept {
  return t_stack;
}

ThreadSignalStack::ThreadSignalStack() {
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
    void* low = nullptr;
    size_t size = 0;
    if (::pthread_attr_getstack(&attr, &low, &size) == 0 && low) {
      t_stack.low = reinterpret_cast<uintptr_t>(low);
      t_stack.high = t_stack.low + size;
    }
    ::pthread_attr_destroy(&attr);
  }
  // One set up by someone else (a sanitizer, say) stays.
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t usable =
      std::max<size_t>(kAltStackSize, static_cast<size_t>(::sysconf(_SC_SIGSTKSZ)));
  // A page below that faults: a handler that overflows it ends the process, corrupting nothing.
  size_t size = page + (usable + page - 1) / page * page;
  void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return;
  stack_t spare{};
  spare.ss_sp = static_cast<char*>(mapping) + page;
  spare.ss_size = size - page;
  if (::mprotect(mapping, page, PROT_NONE) != 0 || ::sigaltstack(&spare, nullptr) != 0) {
    ::munmap(mapping, size);
    return;
  }
  mapping_ = mapping;
  mapping_size_ = size;
}

ThreadSignalStack::~ThreadSignalStack() {
  t_stack = {};
  if (!mapping_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  // Still in use would mean a handler runs on it: then it is left mapped.
  if (::sigaltstack(&off, nullptr) == 0) ::munmap(mapping_, mapping_size_);
}
}  // namespace common
