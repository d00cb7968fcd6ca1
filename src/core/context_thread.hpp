// Builds the application context on a thread of its own with an 8 MiB stack.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/app.hpp"

namespace core {
inline constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;

enum class ContextFailure { ThreadNotStarted, BuildFailed };
struct ContextError {
  ContextFailure kind;
  std::string message;
};

// Runs `build` on a named thread with an 8 MiB stack and joins it at once.
std::expected<shell::ApplicationContext, ContextError> build_on_context_thread(
    std::function<shell::ApplicationContext()> build);

// One line to standard error and status 101 at once: nothing is cleaned up or flushed.
[[noreturn]] void exit_after_context_failure(std::string_view why);
}  // namespace core
