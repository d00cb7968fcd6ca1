/*
 * Turns a Report into the event JSON the crash-report service takes, clipping every text and list
 * to the limits in its header, and wraps an event in a three-line envelope for sending. read_event
 * checks a spooled text's depth and width before parsing it back. The remaining functions format
 * timestamps, make random event ids, strip queries and fragments from addresses in free text, drop
 * the reporting code's own frames, and build a report from a parsed signal record.
 */
#include "crash/crash_event.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <random>

#include "common/strict_json.hpp"

namespace crash {
namespace {
using Json = nlohmann::ordered_json;

// "0x" plus unpadded lower-case hex, so 4096 gives "0x1000"; the widest value needs 19 bytes with
// its terminator.
std::string hex_address(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// At most `max` bytes of `text`, cut before the character that would pass it.
std::string clipped(std::string_view text, size_t max) {
  // If text[max] is a continuation byte, the character straddling the limit is dropped whole: with
  // a two-byte character at max-1 and max, cut moves back to max-1. At most three steps are
  // needed, because a UTF-8 character has at most three continuation bytes.
  if (text.size() <= max) return std::string(text);
  size_t cut = max;
  // Back over the continuation bytes of the character cut through, to its first byte.
  for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80; ++i)
    --cut;
  return std::string(text.substr(0, cut));
}

std::string name(std::string_view text) {
  return clipped(text, kMaxNameSize);
}

Json frame_json(const crash::Frame& frame) {
  Json out = {{"instruction_addr", hex_address(frame.instruction_addr)}};
  if (!frame.function.empty()) {
    out["function"] = name(frame.function);
    out["symbol_addr"] = hex_address(frame.symbol_addr);
  }
  if (!frame.package.empty()) {
    out["package"] = clipped(frame.package, kMaxPathSize);
    out["image_addr"] = hex_address(frame.image_addr);
  }
  return out;
}

bool scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool ends_address(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' ||
         c == '>' || c == '`';
}

std::string dump(const Json& json) {
  // With the replace handler, invalid UTF-8 in a report becomes U+FFFD instead of throwing, so bad
  // bytes never stop an event from being written.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace

nlohmann::ordered_json event_json(const Report& r) {
  Json event = {
      {"event_id", name(r.event_id)}, {"timestamp", rfc3339(r.timestamp_ms)},
      {"platform", "native"},         {"level", "fatal"},
      {"release", name(r.release)},   {"environment", std::string(kEnvironment)},
  };
  if (r.message)
    event["message"] = {{"formatted", clipped(without_url_queries(*r.message), kMaxTextSize)}};

  Json mechanism = {{"type", name(r.mechanism)}, {"handled", false}};
  if (r.signal)
    mechanism["meta"] = {
        {"signal", {{"number", *r.signal}, {"name", crash::signal_name(*r.signal)}}}};
  Json frames = Json::array();
  // Reports store the innermost frame first, so only the innermost kMaxEventFrames are kept, and
  // the loop reverses them: [a, b, c] is written as [c, b, a].
  const size_t frame_count = std::min(r.frames.size(), kMaxEventFrames);
  // The service lists the outermost frame first.
  for (size_t i = frame_count; i-- > 0;) frames.push_back(frame_json(r.frames[i]));
  event["exception"] = {
      {"values",
       Json::array({{{"type", name(r.exception_type)},
                     {"value", clipped(without_url_queries(r.exception_value), kMaxTextSize)},
                     {"mechanism", mechanism},
                     {"stacktrace", {{"frames", frames}}}}})}};

  Json images = Json::array();
  for (size_t i = 0; i < std::min(r.modules.size(), kMaxEventModules); ++i) {
    const crash::Module& m = r.modules[i];
    Json image = {{"type", "elf"},
                  {"code_file", clipped(m.path, kMaxPathSize)},
                  {"image_addr", hex_address(m.image_addr)},
                  {"image_size", m.image_size}};
    if (!m.build_id.empty()) image["code_id"] = clipped(m.build_id, kMaxBuildIdSize);
    images.push_back(std::move(image));
  }
  event["debug_meta"] = {{"images", images}};

  event["contexts"] = {
      {"os",
       {{"name", name(r.system.os_name)},
        {"version", name(r.system.os_version)},
        {"kernel_version", name(r.system.kernel_version)}}},
      {"device", {{"arch", name(r.system.arch)}, {"memory_size", r.system.memory_size}}},
  };

  Json crumbs = Json::array();
  // Only the newest kBreadcrumbLimit breadcrumbs are kept: with 130, skip is 30, and entries 30
  // through 129 are written oldest first.
  size_t skip =
      r.breadcrumbs.size() > kBreadcrumbLimit ? r.breadcrumbs.size() - kBreadcrumbLimit : 0;
  for (size_t i = skip; i < r.breadcrumbs.size(); ++i) {
    const Breadcrumb& b = r.breadcrumbs[i];
    crumbs.push_back({{"timestamp", rfc3339(b.timestamp_ms)},
                      {"category", name(b.category)},
                      {"message", name(without_url_queries(b.message))}});
  }
  event["breadcrumbs"] = {{"values", crumbs}};
  return event;
}

std::optional<nlohmann::ordered_json> read_event(std::string_view text) {
  // The depth and width check runs before parsing, so an oversized text is never built into JSON.
  // Parsing without exceptions yields a discarded value on bad text, and that value fails the
  // is_object test.
  if (!common::json_within(text, kMaxEventDepth, kMaxEventMembers)) return std::nullopt;
  Json event = Json::parse(text, nullptr, false);
  auto id = event.find("event_id");
  if (!event.is_object() || id == event.end() || !id->is_string()) return std::nullopt;
  return event;
}

std::string envelope(const Dsn& dsn, const nlohmann::ordered_json& event, uint64_t sent_at_ms) {
  std::string body = dump(event);
  auto id = event.find("event_id");
  // A missing or non-text event_id puts an empty string in the header instead of failing.
  Json header = {{"event_id", id != event.end() && id->is_string() ? *id : Json("")},
                 {"dsn", dsn.address},
                 {"sent_at", rfc3339(sent_at_ms)}};
  // The length is the byte size of exactly the body string appended below, so both must come from
  // the same dump call.
  Json item = {{"type", "event"}, {"length", body.size()}};
  return dump(header) + "\n" + dump(item) + "\n" + body;
}

// The milliseconds come from the remainder, so 1500 gives "1970-01-01T00:00:01.500Z".
std::string rfc3339(uint64_t unix_ms) {
  std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<unsigned>(unix_ms % 1000));
  return text;
}

std::string new_event_id() {
  unsigned char bytes[16];
  // If OpenSSL cannot supply bytes, std::random_device fills them instead; the 16 bytes become 32
  // hex digits, high nibble first.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += kDigits[b >> 4];
    id += kDigits[b & 0xf];
  }
  return id;
}

std::string without_url_queries(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t colon = text.find(':', i);
    if (colon == std::string_view::npos) break;
    size_t start = colon;
    while (start > i && scheme_char(text[start - 1])) --start;
    // A colon with no scheme before it, or a scheme starting with a non-letter as in "12:30", is
    // copied through, colon included.
    if (start == colon || !std::isalpha(static_cast<unsigned char>(text[start]))) {
      out.append(text.substr(i, colon + 1 - i));
      i = colon + 1;
      continue;
    }
    size_t end = colon + 1;
    while (end < text.size() && !ends_address(text[end])) ++end;
    std::string_view address = text.substr(start, end - start);
    out.append(text.substr(i, start - i));
    out.append(address.substr(0, address.find_first_of("?#")));
    i = end;
  }
  // The text after the last colon has no address and is copied unchanged.
  if (i < text.size()) out.append(text.substr(i));
  return out;
}

// The first reporting frame must be among the four innermost, or the frames are left untouched.
// Otherwise everything up to the end of that run of reporting frames is removed, including the
// library frames beneath it: [libc, crash::capture, crash::x, main] leaves [main].
void drop_reporting_frames(std::vector<crash::Frame>& frames) {
  auto reporting = [&](size_t i) {
    std::string_view f = frames[i].function;
    return f.starts_with("core::crash::") || f.starts_with("crash::") ||
           f.starts_with("std::_Function_handler");
  };
  // The capture may sit under a frame or two of the C library (or a sanitizer's wrapper).
  size_t first = 0;
  while (first < frames.size() && first < 4 && !reporting(first)) ++first;
  if (first == frames.size() || first == 4) return;
  size_t end = first;
  while (end < frames.size() && reporting(end)) ++end;
  frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(end));
}

Report report_from_record(const crash::SignalRecord& record, const crash::SystemInfo& system) {
  Report r;
  r.event_id = record.event_id;
  r.timestamp_ms = record.timestamp_ms;
  r.release = record.release;
  r.exception_type = crash::signal_name(record.signal);
  // For example "SIGSEGV at address 0x0"; the frames are symbolized now against the modules the
  // record listed.
  r.exception_value = r.exception_type + " at address " + hex_address(record.fault_address);
  r.mechanism = "signalhandler";
  r.signal = record.signal;
  r.frames = crash::symbolize(record.frames, record.modules, record.first_frame_exact);
  r.modules = record.modules;
  r.system = system;
  return r;
}
}  // namespace crash
