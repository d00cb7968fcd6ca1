/*
 * Sets up crash reporting for the process. init builds a single heap-allocated Client from the
 * parsed address. It then points the shell's fatal and escaped-exception hooks and the terminate
 * handler at functions that build a Report through live_report and hand it to that client.
 * g_client must be set before any hook is installed, because every hook dereferences it unchecked.
 * Fatal signals go through a separate spool on disk when a spool directory exists.
 */
#include "core/crash.hpp"

#include <cxxabi.h>

#include <exception>
#include <mutex>
#include <string>
#include <typeinfo>

#include "crash/crash_client.hpp"
#include "crash/crash_host.hpp"
#include "crash/crash_signals.hpp"
#include "crash/crash_spool.hpp"
#include "crash/crash_transport.hpp"
#include "pelmora/build_config.hpp"
#include "shell/fatal.hpp"
#include "shell/state.hpp"

namespace core::crash {
// A fatal error on another thread waits as long as that thread's report may take.
static_assert(::crash::kFlushBound == shell::kFatalReportBound);

namespace {
std::once_flag release_once;
// Allocated once by release() and never freed, so the returned view stays valid on any thread
// until the process ends.
const std::string* release_value = nullptr;

// Lives until the process ends: fatal paths reach it from any thread at any time.
::crash::Client* g_client = nullptr;
std::terminate_handler g_previous_terminate = nullptr;
// Set by no_flush_on_this_thread and read by on_fatal; it affects only the thread that set it.
thread_local bool t_no_flush = false;

::crash::Report live_report(std::string type, std::string value, std::string mechanism) {
  ::crash::Report r;
  r.event_id = ::crash::new_event_id();
  r.timestamp_ms = ::crash::unix_ms_now();
  r.release = std::string(release());
  r.exception_type = std::move(type);
  r.exception_value = std::move(value);
  r.mechanism = std::move(mechanism);
  r.modules = ::crash::loaded_modules();
  auto stack = ::crash::capture_stack();
  r.frames = ::crash::symbolize(stack, r.modules, false);
  ::crash::drop_reporting_frames(r.frames);
  // Needs g_client. live_report is only reached through hooks installed after the client exists.
  r.system = g_client->system();
  return r;
}

// The exception's type name and text.
std::pair<std::string, std::string> describe(std::exception_ptr error) {
  if (!error) return {"unknown exception", ""};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return {shell::type_name(typeid(e)), e.what()};
  } catch (...) {
    // For thrown values that are not std::exception, the runtime still knows the type, so its name
    // is reported with an empty message.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return {type ? shell::type_name(*type) : "unknown exception", ""};
  }
}

void on_fatal(std::string_view message) {
  ::crash::Report r = live_report("fatal error", std::string(message), "fatal");
  r.message = std::string(message);
  // On a no-flush thread the report is only queued. Elsewhere the call waits up to kFlushBound for
  // it to be sent, the bound the shell's fatal path also waits.
  if (t_no_flush)
    g_client->capture(std::move(r));
  else
    g_client->capture_and_flush(std::move(r), ::crash::kFlushBound);
}

void on_escaped(std::string_view thread, std::exception_ptr error) {
  auto [type, what] = describe(error);
  ::crash::Report r = live_report(std::move(type), std::move(what), "thread");
  r.message = "an exception escaped the thread " + std::string(thread);
  g_client->capture(std::move(r));
}

// An exception nobody caught: reported like a fatal error, then the usual terminate path (its
// abort is not reported a second time).
[[noreturn]] void on_terminate() {
  // Only the first thread to terminate builds a report. Later or nested calls skip straight to the
  // previous handler and abort.
  static std::atomic<bool> once{false};
  if (!once.exchange(true)) {
    try {
      auto [type, what] = describe(std::current_exception());
      ::crash::Report r = live_report(std::move(type), std::move(what), "terminate");
      r.message = "terminate called";
      g_client->capture_and_flush(std::move(r), ::crash::kFlushBound);
      ::crash::suppress_signal_record();
    } catch (...) {
    }
  }
  // The handler that was installed before init still runs, and abort follows in case it returns.
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}
}  // namespace

std::string_view release() {
  std::call_once(release_once, [] {
    // Formatted as "app@" plus the compiled-in version, under call_once, so concurrent first calls
    // build it only once.
    release_value = new std::string("app@" + std::string(build_config::kVersion));
  });
  return *release_value;
}

void no_flush_on_this_thread() {
  t_no_flush = true;
}

common::Status init(std::string_view dsn) {
  (void)release();
  // The release string is built even when no client starts. An empty address, or a second call
  // once a client exists, succeeds without doing anything more.
  if (dsn.empty() || g_client) return {};
  auto parsed = PELMORA_TRY(::crash::parse_dsn(dsn));

  ::crash::ClientOptions options;
  options.dsn = std::move(parsed);
  options.spool = ::crash::spool_directory(build_config::kIdentifier);
  options.send = &::crash::post_envelope;
  options.system = ::crash::system_info();
  // The signal spool is given its own event id and module list at install time, since a signal
  // handler cannot gather them later.
  if (options.spool) {
    ::crash::SignalSpool spool{*options.spool, std::string(release()), ::crash::new_event_id(),
                               ::crash::loaded_modules()};
    // Without a spool directory a crash leaves nothing; everything else still reports.
    if (!::crash::install_signal_handlers(spool)) options.spool.reset();
  }
  // The client must exist before the hooks below, which dereference it. start() runs last, once
  // everything it reports through is in place.
  g_client = new ::crash::Client(std::move(options));
  shell::set_fatal_hook(&on_fatal);
  shell::set_escaped_exception_hook(&on_escaped);
  g_previous_terminate = std::set_terminate(&on_terminate);
  g_client->start();
  return {};
}
}  // namespace core::crash
