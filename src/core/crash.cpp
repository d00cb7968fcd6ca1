#include "core/crash.hpp"

#include <cxxabi.h>

#include <exception>
#include <mutex>
#include <string>
#include <typeinfo>

#include "core/crash_client.hpp"
#include "pelmora/build_config.hpp"
#include "shell/crash_host.hpp"
#include "shell/crash_signals.hpp"
#include "shell/crash_spool.hpp"
#include "shell/crash_transport.hpp"
#include "shell/fatal.hpp"
#include "shell/state.hpp"

namespace core::crash {
namespace {
std::once_flag release_once;
const std::string* release_value = nullptr;

// Lives until the process ends: fatal paths reach it from any thread at any time.
Client* g_client = nullptr;
std::terminate_handler g_previous_terminate = nullptr;
thread_local bool t_no_flush = false;

Report live_report(std::string type, std::string value, std::string mechanism) {
  Report r;
  r.event_id = new_event_id();
  r.timestamp_ms = unix_ms_now();
  r.release = std::string(release());
  r.exception_type = std::move(type);
  r.exception_value = std::move(value);
  r.mechanism = std::move(mechanism);
  r.modules = shell::crash::loaded_modules();
  auto stack = shell::crash::capture_stack();
  r.frames = shell::crash::symbolize(stack, r.modules, false);
  drop_reporting_frames(r.frames);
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
    const std::type_info* type = abi::__cxa_current_exception_type();
    return {type ? shell::type_name(*type) : "unknown exception", ""};
  }
}

void on_fatal(std::string_view message) {
  Report r = live_report("fatal error", std::string(message), "fatal");
  r.message = std::string(message);
  if (t_no_flush)
    g_client->capture(std::move(r));
  else
    g_client->capture_and_flush(std::move(r), kFlushBound);
}

void on_escaped(std::string_view thread, std::exception_ptr error) {
  auto [type, what] = describe(error);
  Report r = live_report(std::move(type), std::move(what), "thread");
  r.message = "an exception escaped the thread " + std::string(thread);
  g_client->capture(std::move(r));
}

// An exception nobody caught: reported like a fatal error, then the usual terminate path (its
// abort is not reported a second time).
[[noreturn]] void on_terminate() {
  static std::atomic<bool> once{false};
  if (!once.exchange(true)) {
    try {
      auto [type, what] = describe(std::current_exception());
      Report r = live_report(std::move(type), std::move(what), "terminate");
      r.message = "terminate called";
      g_client->capture_and_flush(std::move(r), kFlushBound);
      shell::crash::suppress_signal_record();
    } catch (...) {
    }
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}
}  // namespace

std::string_view release() {
  std::call_once(release_once, [] {
    release_value = new std::string("app@" + std::string(build_config::kVersion));
  });
  return *release_value;
}

void no_flush_on_this_thread() {
  t_no_flush = true;
}

common::Status init(std::string_view dsn) {
  (void)release();
  if (dsn.empty() || g_client) return {};
  auto parsed = PELMORA_TRY(parse_dsn(dsn));

  ClientOptions options;
  options.dsn = std::move(parsed);
  options.spool = shell::crash::spool_directory(build_config::kIdentifier);
  options.send = &shell::crash::post_envelope;
  options.system = shell::crash::system_info();
  if (options.spool) {
    shell::crash::SignalSpool spool{*options.spool, std::string(release()), new_event_id(),
                                    shell::crash::loaded_modules()};
    // Without a spool directory a crash leaves nothing; everything else still reports.
    if (!shell::crash::install_signal_handlers(spool)) options.spool.reset();
  }
  g_client = new Client(std::move(options));
  shell::set_fatal_hook(&on_fatal);
  shell::set_escaped_exception_hook(&on_escaped);
  g_previous_terminate = std::set_terminate(&on_terminate);
  g_client->start();
  return {};
}
}  // namespace core::crash
