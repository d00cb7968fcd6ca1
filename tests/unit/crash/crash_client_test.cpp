#include "crash/crash_client.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <new>
#include <set>
#include <thread>

#include "common/posix_file.hpp"
#include "crash/crash_spool.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using crash::Client;
using crash::ClientOptions;
using test_support::TempDir;

// The service as the client sees it: every envelope is recorded and answered `status`.
struct FakeService {
  std::mutex mutex;
  std::vector<std::string> urls;
  std::vector<nlohmann::json> events;
  std::atomic<long> status{200};
  bool reachable = true;

  crash::Send send() {
    return [this](const std::string& url, std::string_view body,
                  std::chrono::milliseconds) -> common::Result<long> {
      if (!reachable) return common::fail("Connection refused");
      std::lock_guard lock(mutex);
      urls.push_back(url);
      events.push_back(nlohmann::json::parse(body.substr(body.rfind('\n') + 1)));
      return status.load();
    };
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
  bool eventually(size_t n) {
    for (int i = 0; i < 500 && count() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return count() >= n;
  }
};

ClientOptions options(FakeService& service, const fs::path& spool) {
  ClientOptions o;
  o.dsn = *crash::parse_dsn("https://0123456789abcdef0123456789abcdef@127.0.0.1:9/42");
  o.spool = spool;
  o.send = service.send();
  o.system.arch = "x86_64";
  return o;
}

crash::Report report(uint64_t timestamp_ms) {
  crash::Report r;
  r.event_id = crash::new_event_id();
  r.timestamp_ms = timestamp_ms;
  r.release = "app@0.8.27";
  r.exception_type = "fatal error";
  r.exception_value = "it broke";
  r.mechanism = "fatal";
  return r;
}

size_t spooled(const fs::path& dir) {
  return crash::spooled_reports(dir).size();
}

// An event an earlier run left in the spool.
nlohmann::ordered_json spool_event(const fs::path& dir, uint64_t timestamp_ms) {
  auto event = crash::event_json(report(timestamp_ms));
  test_support::write_text(
      dir / crash::spool_name(timestamp_ms, event["event_id"].get<std::string>(), ".event"),
      event.dump());
  return event;
}

std::string record(std::string_view event_id, std::string_view body) {
  return "pelmora crash record 1\nevent_id " + std::string(event_id) +
         "\nrelease app@0.8.26\ntimestamp_ms 2000\nsignal 11\naddress 0x10\n" + std::string(body);
}

TEST(CrashClientSending, AcceptedReportLeavesTheSpool) {
  TempDir dir;
  FakeService service;
  Client client(options(service, dir.path()));
  client.start();
  auto r = report(1000);
  for (int i = 0; i < 101; ++i) r.breadcrumbs.push_back({1, "log", std::to_string(i)});
  client.capture(r);
  ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
  ASSERT_EQ(service.count(), 1u);
  EXPECT_EQ(service.urls[0], "https://127.0.0.1:9/api/42/envelope/");
  EXPECT_EQ(service.events[0]["event_id"], r.event_id);
  EXPECT_EQ(service.events[0]["breadcrumbs"]["values"].size(), 100u);
  EXPECT_EQ(service.events[0]["breadcrumbs"]["values"][0]["message"], "1");
  EXPECT_EQ(spooled(dir.path()), 0u);
}

TEST(CrashClientSending, ReportThatCannotGoStaysInTheSpool) {
  for (bool reachable : {false, true}) {
    TempDir dir;
    FakeService service;
    service.reachable = reachable;
    service.status = 503;
    Client client(options(service, dir.path()));
    client.start();
    auto r = report(1000);
    client.capture(r);
    ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
    auto left = crash::spooled_reports(dir.path());
    ASSERT_EQ(left.size(), 1u) << reachable;
    EXPECT_EQ(left[0].filename(), crash::spool_name(1000, r.event_id, ".event"));
    EXPECT_EQ(nlohmann::json::parse(test_support::read_text(left[0]))["event_id"], r.event_id);
  }
}

// Sent again, a report the service refused for good would be refused again; one it could not
// take now may go later.
TEST(CrashClientSending, ReportRefusedForGoodLeavesTheSpool) {
  for (long status : {400L, 413L, 429L, 500L}) {
    TempDir dir;
    FakeService service;
    service.status = status;
    Client client(options(service, dir.path()));
    client.start();
    client.capture(report(1000));
    ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
    EXPECT_EQ(service.count(), 1u) << status;
    EXPECT_EQ(spooled(dir.path()), status == 429 || status == 500 ? 1u : 0u) << status;
  }
}

TEST(CrashClientSending, FatalReportIsSentBeforeItReturns) {
  TempDir dir;
  FakeService service;
  Client client(options(service, dir.path()));  // no sender thread: the caller sends
  client.capture_and_flush(report(1000), std::chrono::seconds(2));
  EXPECT_EQ(service.count(), 1u);
  EXPECT_EQ(spooled(dir.path()), 0u);

  service.status = 500;
  client.capture_and_flush(report(2000), std::chrono::seconds(2));
  EXPECT_EQ(service.count(), 2u);
  EXPECT_EQ(spooled(dir.path()), 1u);
}

// The event the service gets of `r` once it went through the spool, which it leaves empty.
nlohmann::json sent_through_spool(const crash::Report& r) {
  TempDir dir;
  FakeService service;
  Client client(options(service, dir.path()));
  client.start();
  client.capture(r);
  EXPECT_TRUE(client.flush(std::chrono::seconds(10)));
  EXPECT_EQ(spooled(dir.path()), 0u);
  if (service.count() != 1) {
    ADD_FAILURE() << service.count() << " reports sent";
    return {};
  }
  return service.events[0];
}

// Larger than the spool's reader takes, the report would be removed unsent: it is cut to fit
// as it is written.
TEST(CrashClientSending, ExceptionTextOfSeveralMegabytesIsSentCut) {
  auto r = report(1000);
  r.exception_value = "x";
  while (r.exception_value.size() < crash::kMaxReportSize + (1 << 20))
    r.exception_value += "\xc3\xa9";
  const auto event = sent_through_spool(r);
  ASSERT_TRUE(event.is_object());
  const std::string value = event["exception"]["values"][0]["value"];
  // The last whole character before the limit; compared whole, not printed whole.
  EXPECT_EQ(value.size(), crash::kMaxTextSize - 1);
  EXPECT_TRUE(value == r.exception_value.substr(0, crash::kMaxTextSize - 1));
}

TEST(CrashClientSending, ModulesPastTheCapAreLeftOut) {
  auto r = report(1000);
  for (size_t i = 0; i < crash::kMaxEventModules + 100; ++i)
    r.modules.push_back({"/usr/lib/lib" + std::to_string(i) + ".so", i << 20, 0x1000, ""});
  const auto event = sent_through_spool(r);
  ASSERT_TRUE(event.is_object());
  const auto& images = event["debug_meta"]["images"];
  ASSERT_EQ(images.size(), crash::kMaxEventModules);
  EXPECT_EQ(images[0]["code_file"], "/usr/lib/lib0.so");
}

TEST(CrashClientSpool, KeepsTheTenNewest) {
  TempDir dir;
  FakeService service;
  Client client(options(service, dir.path()));  // never started: nothing is sent
  std::vector<std::string> ids;
  for (uint64_t t = 1; t <= 12; ++t) {
    auto r = report(t * 1000);
    ids.push_back(r.event_id);
    client.capture(r);
  }
  auto left = crash::spooled_reports(dir.path());
  ASSERT_EQ(left.size(), crash::kSpoolLimit);
  EXPECT_EQ(left.front().filename(), crash::spool_name(3000, ids[2], ".event"));
  EXPECT_EQ(left.back().filename(), crash::spool_name(12000, ids[11], ".event"));
}

TEST(CrashClientSpool, LeftoversOfEarlierRunsAreSentAtStart) {
  TempDir dir;
  const auto event = spool_event(dir.path(), 1000);
  test_support::write_text(dir.path() / crash::spool_name(2000, "ab", ".crash"),
                           record("abababababababababababababababab",
                                  "pc 0x401000\nframe 0x401234\n"
                                  "module 0x400000 0x2000 - /nonexistent/pelmora\n"));
  test_support::write_text(dir.path() / crash::spool_name(3000, "cd", ".event"), "{trunc");
  test_support::write_text(dir.path() / "0000000000004000-ef.event.tmp", "being written");
  // A crash inside the handler left this one, before this process started.
  const fs::path dead = dir.path() / (crash::spool_name(500, "aa", ".crash") + ".tmp");
  test_support::write_text(dead, "pelmora crash record 1\n");
  fs::last_write_time(dead, fs::file_time_type::clock::now() - std::chrono::hours(1));

  FakeService service;
  Client client(options(service, dir.path()));
  client.start();
  ASSERT_TRUE(service.eventually(2));
  ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
  ASSERT_EQ(service.count(), 2u);  // oldest first
  EXPECT_EQ(service.events[0]["event_id"], event["event_id"]);
  const auto& signal = service.events[1];
  EXPECT_EQ(signal["event_id"], "abababababababababababababababab");
  EXPECT_EQ(signal["release"], "app@0.8.26");  // the crashed run's, not this one's
  EXPECT_EQ(signal["exception"]["values"][0]["type"], "SIGSEGV");
  EXPECT_EQ(signal["exception"]["values"][0]["value"], "SIGSEGV at address 0x10");
  const auto& frames = signal["exception"]["values"][0]["stacktrace"]["frames"];
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1]["instruction_addr"], "0x401000");
  EXPECT_EQ(frames[1]["package"], "/nonexistent/pelmora");
  // The unreadable one is gone; the one still being written is not a report yet, while one that
  // nobody will finish is gone too.
  EXPECT_EQ(spooled(dir.path()), 0u);
  EXPECT_TRUE(fs::exists(dir.path() / "0000000000004000-ef.event.tmp"));
  EXPECT_FALSE(fs::exists(dead));
}

std::string repeated(std::string_view text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Files that no run writes, each of which once ended the process, stopped the sender or took
// its place for good, lie in the spool before sound reports: within the bound of a fatal
// error's flush the sound ones are sent and the others removed.
TEST(CrashClientSpool, DamagedFilesAreRemovedAndTheSoundOnesBesideThemSent) {
  TempDir dir;
  const fs::path spool = dir.path() / "crash-reports";
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string members = "{\"event_id\":\"m\"";
  for (int i = 0; i < 60000; ++i) members += ",\"m" + std::to_string(i) + "\":0";
  const std::string sound = crash::event_json(report(9000)).dump();
  struct Row {
    std::string name;
    std::string text;
  };
  const Row rows[] = {
      {"deeply nested",
       "{\"event_id\":\"n\",\"a\":" + repeated("[", 1000000) + repeated("]", 1000000) + "}"},
      {"event id not text", R"({"event_id":1})"},
      {"many members", members + "}"},
      {"many frames", record("f", repeated("frame 0x401000\n", 100000))},
      {"many modules", record("g", repeated("module 0x1000 0x10 - /nonexistent/lib.so\n", 1025))},
      {"larger than any report", sound.substr(0, sound.size() - 1) + ",\"pad\":\"" +
                                     std::string(crash::kMaxReportSize, 'x') + "\"}"},
      // Sound reports, written last, so that they are sent last.
      {"module is a FIFO", record("abababababababababababababababab",
                                  "pc 0x7000\nmodule 0x7000 0x100 - " + fifo.string() + "\n")},
      {"sound event", sound},
  };
  uint64_t t = 1000;
  for (const Row& row : rows) {
    std::string id = row.name;
    std::ranges::replace(id, ' ', '-');
    const bool event = row.text.starts_with('{');
    test_support::write_text(spool / crash::spool_name(t++, id, event ? ".event" : ".crash"),
                             row.text);
  }

  FakeService service;
  {
    Client client(options(service, spool));
    client.start();
    const bool flushed = client.flush(crash::kFlushBound);
    // A sender waiting on the FIFO would keep the client from stopping: end the wait.
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    EXPECT_TRUE(flushed);
  }
  ASSERT_EQ(service.count(), 2u);
  EXPECT_EQ(service.events[0]["event_id"], "abababababababababababababababab");
  EXPECT_EQ(service.events[0]["exception"]["values"][0]["stacktrace"]["frames"][0]["package"],
            fifo.string());
  EXPECT_EQ(service.events[1]["event_id"], nlohmann::json::parse(sound)["event_id"]);
  std::vector<std::string> left;
  for (const fs::path& path : crash::spooled_reports(spool))
    left.push_back(path.filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

// A read-back that fails for want of memory or by a read error that may pass says nothing of
// the report: it stays in the spool, and the next start sends it. The reporting of an escaped
// std::bad_alloc sends it on its own thread, a fatal error on the caller's.
TEST(CrashClientSpool, SoundReportWhoseReadBackFailsStaysForTheNextStart) {
  using Read = std::function<common::Result<std::string>(const fs::path&, bool&)>;
  struct Row {
    const char* name;
    Read read;
  };
  const Row rows[] = {
      {"out of memory",
       [](const fs::path&, bool&) -> common::Result<std::string> { throw std::bad_alloc(); }},
      {"read error",
       [](const fs::path&, bool& unusable) -> common::Result<std::string> {
         unusable = false;
         return common::fail(common::os_error(EIO));
       }},
  };
  for (const Row& row : rows) {
    for (bool fatal : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (fatal ? ", fatal" : ", on the sender"));
      TempDir dir;
      FakeService service;
      const auto r = report(1000);
      {
        ClientOptions failing = options(service, dir.path());
        failing.read_spooled = row.read;
        Client client(std::move(failing));
        if (fatal) {
          client.capture_and_flush(r, std::chrono::seconds(2));
        } else {
          client.start();
          client.capture(r);
          ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
        }
      }
      EXPECT_EQ(service.count(), 0u);
      ASSERT_EQ(spooled(dir.path()), 1u);

      Client later(options(service, dir.path()));
      later.start();
      ASSERT_TRUE(service.eventually(1));
      ASSERT_TRUE(later.flush(std::chrono::seconds(10)));
      ASSERT_EQ(service.count(), 1u);
      EXPECT_EQ(service.events[0]["event_id"], r.event_id);
      EXPECT_EQ(spooled(dir.path()), 0u);
    }
  }
}

TEST(CrashClientSpool, OnlyOneRunningInstanceSendsLeftovers) {
  TempDir dir;
  spool_event(dir.path(), 1000);

  FakeService first_service;
  first_service.status = 503;  // the leftover stays
  Client first(options(first_service, dir.path()));
  first.start();
  ASSERT_TRUE(first_service.eventually(1));

  FakeService second_service;
  Client second(options(second_service, dir.path()));
  second.start();
  auto own = report(2000);
  second.capture(own);
  ASSERT_TRUE(second.flush(std::chrono::seconds(10)));
  ASSERT_EQ(second_service.count(), 1u);
  EXPECT_EQ(second_service.events[0]["event_id"], own.event_id);
}

// The sender takes what earlier runs left while this run may already be writing reports of its
// own: those are tried once, not a second time as leftovers. Many other files make the
// sender's look at the spool long enough to overlap with the writing.
TEST(CrashClientSpool, ReportsOfThisRunAreNoLeftovers) {
  TempDir dir;
  for (int i = 0; i < 3000; ++i) test_support::write_text(dir.path() / std::to_string(i), "");
  for (int round = 0; round < 20; ++round) {
    FakeService service;
    service.status = 503;  // every try is seen, and the report stays
    {
      Client client(options(service, dir.path()));
      std::vector<std::thread> writers;
      for (int w = 0; w < 4; ++w)
        writers.emplace_back([&client, w] {
          for (int i = 0; i < 2; ++i) client.capture(report(1000 + 10 * w + i));
        });
      client.start();
      for (auto& w : writers) w.join();
      ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
    }
    std::set<std::string> ids;
    for (const auto& event : service.events) ids.insert(event["event_id"].get<std::string>());
    ASSERT_EQ(ids.size(), 8u) << "round " << round;
    ASSERT_EQ(service.count(), 8u) << "round " << round;
    for (const fs::path& report : crash::spooled_reports(dir.path())) fs::remove(report);
  }
}
}  // namespace
