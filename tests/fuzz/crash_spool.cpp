// The crash-report spool as the sender finds it at start, holding the input once as an event
// and once as a signal record ("@dir" in it names a directory holding a FIFO). Whatever the
// files hold, the sender is done with them within the bound of a fatal error's flush, every
// one is sent or removed, and what is sent is an envelope of one event.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "crash/crash_client.hpp"
#include "crash/crash_spool.hpp"
#include "scratch_dir.hpp"

namespace {
namespace fs = std::filesystem;

void check_envelope(std::string_view body) {
  const size_t first = body.find('\n');
  FUZZ_CHECK(first != std::string_view::npos);
  const size_t second = body.find('\n', first + 1);
  FUZZ_CHECK(second != std::string_view::npos);
  const auto header = nlohmann::json::parse(body.substr(0, first), nullptr, false);
  const auto item =
      nlohmann::json::parse(body.substr(first + 1, second - first - 1), nullptr, false);
  const std::string_view text = body.substr(second + 1);
  const auto event = nlohmann::json::parse(text, nullptr, false);
  FUZZ_CHECK(header.is_object() && item.is_object() && event.is_object());
  FUZZ_CHECK(item["type"] == "event" && item["length"] == text.size());
  FUZZ_CHECK(event.contains("event_id") && event["event_id"].is_string());
  FUZZ_CHECK(header["event_id"] == event["event_id"]);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchDir scratch;
  const fs::path spool = scratch.dir.path() / "crash-reports";
  const std::string text =
      scratch.with_dir(std::string_view(reinterpret_cast<const char*>(data), size));
  test_support::write_text(spool / crash::spool_name(1000, "a", ".event"), text);
  test_support::write_text(spool / crash::spool_name(2000, "b", ".crash"), text);

  std::mutex mutex;
  std::vector<std::string> bodies;
  crash::ClientOptions options;
  options.dsn = *crash::parse_dsn("https://0123456789abcdef0123456789abcdef@127.0.0.1:9/42");
  options.spool = spool;
  options.send = [&](const std::string&, std::string_view body,
                     std::chrono::milliseconds) -> common::Result<long> {
    std::lock_guard lock(mutex);
    bodies.emplace_back(body);
    return 200;
  };
  {
    crash::Client client(std::move(options));
    client.start();
    FUZZ_CHECK(client.flush(crash::kFlushBound));
  }
  FUZZ_CHECK(crash::spooled_reports(spool).empty());
  FUZZ_CHECK(bodies.size() <= 2);
  for (const std::string& body : bodies) check_envelope(body);
  return 0;
}
