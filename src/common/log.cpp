/*
 * One process-wide sink; write calls it under the same mutex as set_sink, so no line reaches a
 * sink while it is being replaced.
 */
#include "common/log.hpp"

#include <mutex>

namespace common::log {
namespace {
std::mutex g_mutex;
Sink g_sink;
}  // namespace

void set_sink(Sink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

void write(std::string_view line) {
  std::lock_guard lock(g_mutex);
  if (g_sink) g_sink(line);
}
}  // namespace common::log
