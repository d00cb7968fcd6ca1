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

// What an event carries at most, in bytes of UTF-8 (a text is cut before the character that
// would pass its limit). JSON writes a control character as six bytes: an event whose every
// text is at its limit and made only of those, with all frames and modules, still stays below
// the spool's kMaxReportSize, at 6.6 MiB; of plain text it is 1.2 MiB.
inline constexpr size_t kMaxEventFrames = kMaxFrames + 1;  // as a record holds, with its pc
inline constexpr size_t kMaxEventModules = kMaxModules;
inline constexpr size_t kMaxTextSize = 32 << 10;  // the message and the exception's text
inline constexpr size_t kMaxNameSize = 1 << 10;   // names, breadcrumbs and the other short texts
inline constexpr size_t kMaxPathSize = 512;       // a module's path
inline constexpr size_t kMaxBuildIdSize = 128;    // 64 bytes in hex; linkers write 16 or 20

// The event of a report, held to the limits above: the innermost frames and the first
// modules are kept.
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
