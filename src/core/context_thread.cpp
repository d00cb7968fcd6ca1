/*
 * Runs the application-context builder on a dedicated, named thread with an 8 MiB stack, blocking
 * until it finishes. The Job struct is shared between the caller and the thread, and holds the
 * builder, its result or the caught error text. Because the caller joins before returning, the Job
 * can live on the caller's stack. A failure can then be ended at once with
 * exit_after_context_failure.
 */
#include "core/context_thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/caught.hpp"
#include "common/signal_stack.hpp"
#include "core/crash.hpp"
#include "shell/fatal.hpp"

namespace core {
namespace {
struct Job {
  std::function<shell::ApplicationContext()> build;
  std::optional<shell::ApplicationContext> result;
  std::string error;
};

void* run_job(void* raw) noexcept {
  common::ThreadSignalStack signal_stack;
  auto* job = static_cast<Job*>(raw);
  pthread_setname_np(pthread_self(), "pelmora-context");
  // The context thread's fatal reports are captured without waiting to send, since its failure
  // ends the process immediately.
  crash::no_flush_on_this_thread();
  // Nothing may unwind out of a thread's entry.
  try {
    job->result = job->build();
  } catch (...) {
    // Any thrown value is turned into text and reported; result stays empty, which the caller
    // reads as BuildFailed.
    job->error = common::caught_string();
    shell::report_escaped_exception("pelmora-context");
  }
  return nullptr;
}
}  // namespace

std::expected<shell::ApplicationContext, ContextError> build_on_context_thread(
    std::function<shell::ApplicationContext()> build) {
  Job job{std::move(build), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  // If setting the stack size fails, no thread is attempted, and its code is reported the same way
  // as a failed create.
  if (rc == 0) rc = pthread_create(&thread, &attr, &run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return std::unexpected(
        ContextError{ContextFailure::ThreadNotStarted,
                     std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc)});
  }
  pthread_join(thread, nullptr);
  // An empty result means build threw. job.error then holds the caught text.
  if (!job.result) return std::unexpected(ContextError{ContextFailure::BuildFailed, job.error});
  return std::move(*job.result);
}

void exit_after_context_failure(std::string_view why) {
  std::string line = "pelmora: the generated application context failed during creation";
  if (!why.empty()) line += ": " + std::string(why);
  line += '\n';
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(101);
}
}  // namespace core
