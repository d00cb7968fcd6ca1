/*
 * Runs indexed jobs on a small pool of threads. Each worker, the calling thread among them, claims
 * the next index from a shared atomic counter until all are taken. The first failure is recorded
 * under a mutex.
 */
#include "update/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/caught.hpp"
#include "common/signal_stack.hpp"

namespace update {
std::optional<std::string> run_limited(size_t count, size_t width,
                                       const std::function<common::Status(size_t)>& job) {
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::optional<std::string> first_error;
  auto work = [&] {
    // next++ hands each index to exactly one worker, and an index at or past count ends that
    // worker's loop.
    for (size_t i = next++; i < count; i = next++) {
      common::Status st;
      try {
        st = job(i);
      } catch (...) {
        // A thread's entry lets nothing out.
        st = common::fail(common::caught_string());
      }
      if (!st) {
        std::lock_guard lock(mutex);
        if (!first_error) first_error = st.error();
      }
    }
  };
  std::vector<std::thread> threads;
  try {
    // The loop starts at 1 because the calling thread is the remaining worker. With count 0, no
    // thread is started.
    for (size_t t = 1; t < std::min(count, width); ++t)
      threads.emplace_back([&work] {
        common::ThreadSignalStack signal_stack;
        work();
      });
  } catch (const std::system_error&) {
    // Fewer threads still finish the list.
  }
  work();
  // Joins every started thread before first_error is read.
  for (auto& t : threads) t.join();
  return first_error;
}
}  // namespace update
