// A small fixed pool of worker threads for the asynchronous page commands.
#pragma once
#include <functional>

namespace core {
// Runs `task` on a worker thread, never on the caller's. Tasks are not awaited; an exception
// that escapes a task is swallowed so the worker survives.
void spawn_task(std::function<void()> task);
}  // namespace core
