/*
 * Tests the event builder on its own. event_json turns a crash::Report into the event object, and
 * envelope wraps that object in a three-line body. The tests also cover the helpers the builder
 * uses: text cutting on character boundaries, removing queries from addresses in text, timestamp
 * formatting, event ids and dropping of the reporting frames. One test builds the largest possible
 * report and checks that its event still fits what crash::read_event accepts back from the spool.
 */
#include "crash/crash_event.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crash/crash_dsn.hpp"
#include "crash/crash_spool.hpp"

namespace {
using crash::parse_dsn;

constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

std::string address(std::string_view rest) {
  return "https://" + std::string(kKey) + rest.data();
}

// The report exercises every branch of the builder. It has three frames, the last with no module
// or symbol, one module with a build id and one without, and 105 breadcrumbs, five more than the
// breadcrumb limit.
crash::Report sample_report() {
  crash::Report r;
  r.event_id = "00112233445566778899aabbccddeeff";
  r.timestamp_ms = 1714564800250;
  r.release = "app@0.8.27";
  r.message = "Failed to setup app: pelmora://auth?code=SECRET";
  r.exception_type = "fatal error";
  r.exception_value = *r.message;
  r.mechanism = "fatal";
  r.frames = {{0x1010, "/opt/pelmora", 0x1000, "inner()", 0x1008},
              {0x1020, "/opt/pelmora", 0x1000, "outer()", 0x1018},
              {0x9999, "", 0, "", 0}};
  r.modules = {{"/opt/pelmora", 0x1000, 0x800, "abcd"}, {"/lib/libc.so.6", 0x5000, 0x100, ""}};
  r.system = {"Debian GNU/Linux", "12", "6.1.0", "x86_64", 1 << 30};
  for (int i = 0; i < 105; ++i)
    r.breadcrumbs.push_back({1714564800000u + static_cast<uint64_t>(i), "log", std::to_string(i)});
  return r;
}

TEST(CrashEvent, HeaderItemAndEventOnThreeLines) {
  auto dsn = parse_dsn(address("@127.0.0.1:8443/42"));
  ASSERT_TRUE(dsn);
  // sent_at in the header comes from the third argument, while the event's timestamp comes from
  // timestamp_ms. Both are written in UTC with milliseconds and a trailing Z.
  std::string body = crash::envelope(*dsn, crash::event_json(sample_report()), 1714564801000);

  auto first = body.find('\n');
  auto second = body.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos);
  // Exactly two newlines are allowed, so the event line itself must contain no newline.
  EXPECT_EQ(body.find('\n', second + 1), std::string::npos);
  auto header = nlohmann::json::parse(body.substr(0, first));
  auto item = nlohmann::json::parse(body.substr(first + 1, second - first - 1));
  std::string line3 = body.substr(second + 1);
  auto event = nlohmann::json::parse(line3);

  EXPECT_EQ(header, (nlohmann::json{{"event_id", "00112233445566778899aabbccddeeff"},
                                    {"dsn", dsn->address},
                                    {"sent_at", "2024-05-01T12:00:01.000Z"}}));
  // length is the byte size of the event line, which the item header states ahead of it.
  EXPECT_EQ(item, (nlohmann::json{{"type", "event"}, {"length", line3.size()}}));

  EXPECT_EQ(event["event_id"], header["event_id"]);
  EXPECT_EQ(event["timestamp"], "2024-05-01T12:00:00.250Z");
  EXPECT_EQ(event["platform"], "native");
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["release"], "app@0.8.27");
  EXPECT_EQ(event["environment"], "production");
  // Hand-off links hold credentials: their query never leaves the machine.
  EXPECT_EQ(event["message"]["formatted"], "Failed to setup app: pelmora://auth");
  EXPECT_EQ(line3.find("SECRET"), std::string::npos);

  const auto& exception = event["exception"]["values"][0];
  EXPECT_EQ(exception["type"], "fatal error");
  EXPECT_EQ(exception["mechanism"], (nlohmann::json{{"type", "fatal"}, {"handled", false}}));
  const auto& frames = exception["stacktrace"]["frames"];
  // Frames are reversed: the report lists the innermost first. Fields that are empty or zero are
  // left out, so the bare frame keeps only instruction_addr. Addresses are written as 0x-prefixed
  // hex strings.
  ASSERT_EQ(frames.size(), 3u);  // outermost first
  EXPECT_EQ(frames[0], (nlohmann::json{{"instruction_addr", "0x9999"}}));
  EXPECT_EQ(frames[2], (nlohmann::json{{"instruction_addr", "0x1010"},
                                       {"function", "inner()"},
                                       {"symbol_addr", "0x1008"},
                                       {"package", "/opt/pelmora"},
                                       {"image_addr", "0x1000"}}));

  EXPECT_EQ(event["debug_meta"]["images"][0], (nlohmann::json{{"type", "elf"},
                                                              {"code_file", "/opt/pelmora"},
                                                              {"image_addr", "0x1000"},
                                                              {"image_size", 0x800},
                                                              {"code_id", "abcd"}}));
  // A module with an empty build id gets no code_id key at all.
  EXPECT_FALSE(event["debug_meta"]["images"][1].contains("code_id"));
  EXPECT_EQ(event["contexts"]["os"],
            (nlohmann::json{
                {"name", "Debian GNU/Linux"}, {"version", "12"}, {"kernel_version", "6.1.0"}}));
  EXPECT_EQ(event["contexts"]["device"],
            (nlohmann::json{{"arch", "x86_64"}, {"memory_size", 1 << 30}}));

  const auto& crumbs = event["breadcrumbs"]["values"];
  // Only the newest kBreadcrumbLimit are kept. Input 5 through 104 survive, so the first kept
  // message is "5".
  ASSERT_EQ(crumbs.size(), crash::kBreadcrumbLimit);
  EXPECT_EQ(crumbs[0]["message"], "5");  // the oldest are dropped
  EXPECT_EQ(crumbs[99]["message"], "104");
}

TEST(CrashEvent, SignalReportNamesTheSignal) {
  crash::Report r = sample_report();
  r.message.reset();
  r.exception_type = "SIGSEGV";
  r.mechanism = "signalhandler";
  r.signal = 11;
  auto event = crash::event_json(r);
  EXPECT_FALSE(event.contains("message"));
  EXPECT_EQ(event["exception"]["values"][0]["mechanism"]["meta"]["signal"],
            (nlohmann::ordered_json{{"number", 11}, {"name", "SIGSEGV"}}));
}

// The 0xff byte is not valid UTF-8. The test only checks that the last line still parses as JSON,
// not how the byte appears in it.
TEST(CrashEvent, InvalidTextStillMakesValidJson) {
  crash::Report r = sample_report();
  r.exception_value = std::string("bad \xff byte");
  auto dsn = parse_dsn(address("@host/42"));
  std::string body = crash::envelope(*dsn, crash::event_json(r), 0);
  EXPECT_TRUE(nlohmann::json::accept(body.substr(body.rfind('\n') + 1)));
}

// A text is cut before the character that would pass its limit, never inside one.
TEST(CrashEvent, LongTextsAreCutOnACharacterBoundary) {
  const size_t limit = crash::kMaxTextSize;
  const std::string a(limit, 'a');
  struct Row {
    std::string text;
    std::string expected;
  };
  // With L as the limit: L+1 plain bytes are cut to L. A two-byte character starting at L-1 would
  // end past L, so the result is L-1 bytes. The same character starting at L-2 ends exactly at L
  // and is kept. The three-byte and four-byte characters each end one byte past L and are dropped
  // whole. In the last row the four-byte character ends at L and the "!" after it goes.
  const Row rows[] = {
      {a, a},
      {a + "b", a},
      {a.substr(1) + "\xc3\xa9", a.substr(1)},               // two bytes, the last past it
      {a.substr(2) + "\xc3\xa9", a.substr(2) + "\xc3\xa9"},  // two bytes, ending at it
      {a.substr(2) + "\xe2\x82\xac", a.substr(2)},           // three bytes
      {a.substr(3) + "\xf0\x9f\x98\x80", a.substr(3)},       // four bytes
      {a.substr(4) + "\xf0\x9f\x98\x80!", a.substr(4) + "\xf0\x9f\x98\x80"},
  };
  for (const Row& row : rows) {
    crash::Report r = sample_report();
    r.exception_value = row.text;
    r.message = row.text;
    const auto event = crash::event_json(r);
    const std::string value = event["exception"]["values"][0]["value"];
    // Compared whole, not printed whole.
    EXPECT_EQ(value.size(), row.expected.size()) << row.text.size();
    EXPECT_TRUE(value == row.expected) << row.text.size();
    // The message goes through the same cut as the exception value.
    EXPECT_TRUE(event["message"]["formatted"] == row.expected) << row.text.size();
  }
}

// Every report fits what the spool's reader takes back: one with more frames and modules than
// kept, and every text past its limit in characters JSON writes six bytes each.
TEST(CrashEvent, LargestEventFitsTheSpoolReader) {
  // Each 0x01 byte is a control character that JSON escapes as a six-byte sequence. text returns
  // twice the limit, so every field is cut and still dumps at its largest. substr stops at the 64
  // KiB of six_bytes, so text only works for limits up to 32 KiB.
  const std::string six_bytes(64 << 10, '\x01');
  auto text = [&](size_t limit) { return six_bytes.substr(0, 2 * limit); };
  crash::Report r;
  r.event_id = text(crash::kMaxNameSize);
  r.release = text(crash::kMaxNameSize);
  r.message = text(crash::kMaxTextSize);
  r.exception_type = text(crash::kMaxNameSize);
  r.exception_value = text(crash::kMaxTextSize);
  r.mechanism = text(crash::kMaxNameSize);
  r.signal = 11;
  const std::string path = text(crash::kMaxPathSize);
  // Addresses count down from the maximum, so the first frame pushed is the innermost one. The
  // test expects that frame to be last in the output, after the extra ten are dropped.
  for (size_t i = 0; i < crash::kMaxEventFrames + 10; ++i)
    r.frames.push_back({~uint64_t{0} - i, path, ~uint64_t{0}, text(crash::kMaxNameSize), 1});
  for (size_t i = 0; i < crash::kMaxEventModules + 10; ++i)
    r.modules.push_back({path, ~uint64_t{0}, ~uint64_t{0}, text(crash::kMaxBuildIdSize)});
  r.system = {text(crash::kMaxNameSize), text(crash::kMaxNameSize), text(crash::kMaxNameSize),
              text(crash::kMaxNameSize), ~uint64_t{0}};
  for (size_t i = 0; i < crash::kBreadcrumbLimit; ++i)
    r.breadcrumbs.push_back({~uint64_t{0}, text(crash::kMaxNameSize), text(crash::kMaxNameSize)});

  const auto event = crash::event_json(r);
  const std::string dumped = event.dump();
  // Both checks together tie the builder's caps on frames, modules, breadcrumbs and texts to the
  // size limit of the spool reader.
  EXPECT_LE(dumped.size(), crash::kMaxReportSize);
  ASSERT_TRUE(crash::read_event(dumped));
  const auto& frames = event["exception"]["values"][0]["stacktrace"]["frames"];
  ASSERT_EQ(frames.size(), crash::kMaxEventFrames);
  // The innermost are kept; the service lists them last.
  EXPECT_EQ(frames.back()["instruction_addr"], "0xffffffffffffffff");
  EXPECT_EQ(frames.back()["function"].get<std::string>().size(), crash::kMaxNameSize);
  EXPECT_EQ(event["debug_meta"]["images"].size(), crash::kMaxEventModules);
  EXPECT_EQ(event["debug_meta"]["images"][0]["code_file"].get<std::string>().size(),
            crash::kMaxPathSize);
}

TEST(CrashEvent, AddressesLoseQueryAndFragment) {
  struct Row {
    const char* text;
    const char* expected;
  };
  // Only text after a scheme followed by ':' or '://' loses its '?' or '#' part, up to the next
  // space or quote. "value?x" and "why?" have no scheme and stay as they are.
  for (const Row& row : {
           Row{"pelmora://auth?code=abc", "pelmora://auth"},
           Row{"open 'https://play.example/a/b?token=1#x' failed",
               "open 'https://play.example/a/b' failed"},
           Row{"link pelmora:play?state=2 and pelmora://discord#frag",
               "link pelmora:play and pelmora://discord"},
           Row{"error: value?x is bad", "error: value?x is bad"},
           Row{"std::runtime_error: why?", "std::runtime_error: why?"},
           Row{"", ""},
       })
    EXPECT_EQ(crash::without_url_queries(row.text), row.expected) << row.text;
}

TEST(CrashEvent, TimesAreRfc3339InUtc) {
  // Zero gives the epoch, one case falls on a leap day, and 999 milliseconds are printed as .999
  // rather than rounded up.
  EXPECT_EQ(crash::rfc3339(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(crash::rfc3339(1714564800250), "2024-05-01T12:00:00.250Z");
  EXPECT_EQ(crash::rfc3339(951782400999), "2000-02-29T00:00:00.999Z");
}

TEST(CrashEvent, EventIdsAreFreshHex) {
  std::string a = crash::new_event_id();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Ids are 32 lowercase hex characters, and two calls in a row give different ids.
  EXPECT_NE(a, crash::new_event_id());
}

TEST(CrashEvent, ReportingFramesAreDropped) {
  // Builds frames that carry only a function name, runs drop_reporting_frames, and returns the
  // names that survive, in order.
  auto kept = [](std::vector<std::string> names) {
    std::vector<crash::Frame> frames;
    for (auto& name : names) frames.push_back({0, "", 0, std::move(name), 0});
    crash::drop_reporting_frames(frames);
    std::vector<std::string> out;
    for (auto& f : frames) out.push_back(f.function);
    return out;
  };
  using Names = std::vector<std::string>;
  // The reporting code and the hook's wrapper go; what called fatal stays, wrappers included.
  EXPECT_EQ(kept({"__interceptor_backtrace", "crash::capture_stack()",
                  "core::crash::(anonymous namespace)::on_fatal(std::string_view)",
                  "std::_Function_handler<void (std::string_view), ...>::_M_invoke(...)",
                  "shell::fatal(std::string_view)", "work()",
                  "std::_Function_handler<void (), ...>::_M_invoke(...)"}),
            (Names{"shell::fatal(std::string_view)", "work()",
                   "std::_Function_handler<void (), ...>::_M_invoke(...)"}));
  // A stack that does not start in the reporting code is kept whole.
  EXPECT_EQ(kept({"a()", "b()", "c()", "d()", "core::crash::x()"}),
            (Names{"a()", "b()", "c()", "d()", "core::crash::x()"}));
}
}  // namespace
