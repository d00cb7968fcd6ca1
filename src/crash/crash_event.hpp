// One crash report as the crash-report service takes it: the event JSON and the envelope that
// carries it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash/crash_dsn.hpp"
#include "crash/crash_host.hpp"
#include "crash/crash_signals.hpp"
#include "crash/elf_symbols.hpp"

namespace crash {
// The environment every report names.
inline constexpr std::string_view kEnvironment = "production";
inline constexpr size_t kBreadcrumbLimit = 100;

struct Breadcrumb {
  uint64_t timestamp_ms = 0;
  std::string category;
  std::string message;
};

// What went wrong, where, and on which machine. Reports carry no command line, no environment
// and no page address: hand-off links hold credentials.
struct Report {
  std::string event_id;
  uint64_t timestamp_ms = 0;
  std::string release;
  std::optional<std::string> message;  // the fatal error's text
  std::string exception_type;          // "fatal error", "SIGSEGV", "std::runtime_error", ...
  std::string exception_value;
  std::string mechanism;  // "fatal", "signalhandler", "thread"
  std::optional<int> signal;
  std::vector<crash::Frame> frames;  // innermost first
  std::vector<crash::Module> modules;
  crash::SystemInfo system;
  std::vector<Breadcrumb> breadcrumbs;  // oldest first
};

nlohmann::ordered_json event_json(const Report& report);

// A spooled event: nothing unless the text is a JSON object with a textual "event_id" that
// nests no deeper and has objects no wider than the limits, far above what events hold (seven
// levels, eleven members).
inline constexpr size_t kMaxEventDepth = 32;
inline constexpr size_t kMaxEventMembers = 64;
std::optional<nlohmann::ordered_json> read_event(std::string_view text);

// Three lines joined by line feeds: the envelope header, the item header, the event.
std::string envelope(const Dsn& dsn, const nlohmann::ordered_json& event, uint64_t sent_at_ms);

// "2024-05-01T12:00:00.250Z".
std::string rfc3339(uint64_t unix_ms);

// 32 random lower-case hex digits.
std::string new_event_id();

// `text` with the query and fragment cut off every address in it.
std::string without_url_queries(std::string_view text);

// Drops the innermost frames that belong to the reporting code itself.
void drop_reporting_frames(std::vector<crash::Frame>& frames);

// The report of a fatal signal recorded by an earlier run, resolved now on this machine.
Report report_from_record(const crash::SignalRecord& record, const crash::SystemInfo& system);
}  // namespace crash
