#include "core/task_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/signal_stack.hpp"
#include "shell/fatal.hpp"

namespace core {
namespace {
class TaskPool {
 public:
  explicit TaskPool(unsigned size) {
    for (unsigned i = 0; i < size; ++i)
      std::thread([this] {
        common::ThreadSignalStack signal_stack;
        work();
      }).detach();
  }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        task();
      } catch (...) {
        // The worker lives on for the next task; the failure is still a crash report.
        shell::report_escaped_exception("pelmora-task");
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

TaskPool& pool() {
  // Never destroyed: exiting must not wait for a download in flight.
  static TaskPool* instance = new TaskPool(4);
  return *instance;
}
}  // namespace

void spawn_task(std::function<void()> task) {
  pool().push(std::move(task));
}
}  // namespace core
