/*
 * Tests download_resumable, which fetches an HTTPS file into a partial file, continues it with a
 * Range request from the partial file's length, retries with waits from RetryState, and reports
 * (received, total) pairs to a sink. The HTTPS fixture chooses its behaviour from the path options
 * before "/-/", and its log gives each request's path and Range header.
 */
#include "update/resumable_download.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>

#include "https_fixture.hpp"

namespace update {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;
using update_test::HttpsServer;
using update_test::pattern;
using update_test::read_bytes;
using update_test::write_bytes;

// Only the part after the slash counts: an optional plus, then decimal digits that fit in 64 bits
// and nothing more; "*", an empty value, an exponent, a sign, one past 2^64-1, a control byte or a
// non-ASCII byte gives no total, as does a value without a slash.
TEST(ContentRangeTotal, Values) {
  struct Case {
    std::string value;
    std::optional<uint64_t> total;
  } cases[] = {
      {"bytes 10-99/100", 100},
      {"bytes */100", 100},
      {"bytes 10-99/+100", 100},
      {"bytes\t10-99/100", 100},
      {"bytes 10-99/*", std::nullopt},
      {"bytes 10-99/", std::nullopt},
      {"bytes 10-99/+", std::nullopt},
      {"bytes 10-99/1e3", std::nullopt},
      {"bytes 10-99/-5", std::nullopt},
      {"bytes 10-99/18446744073709551615", 18446744073709551615u},
      {"bytes 10-99/18446744073709551616", std::nullopt},
      {"bytes 10-99/100\x01", std::nullopt},
      {"bytes 10-99/10\xc3\xa9", std::nullopt},
      {"100", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(content_range_total(c.value), c.total) << c.value;
}

// A failure that added bytes resets the wait to 800 ms and the count; after it, four failures
// without growth wait 1600, 3200, 6400 and 8000 ms, where doubling would give 12800, and the fifth
// gives up.
TEST(RetryState, WaitsDoubleWithoutGrowthAndResetOnGrowth) {
  struct Step {
    bool grew;
    bool goes_on;
    std::chrono::nanoseconds wait;
  } steps[] = {
      {false, true, 800ms},  {false, true, 1600ms}, {true, true, 800ms},   {false, true, 1600ms},
      {false, true, 3200ms}, {false, true, 6400ms}, {false, true, 8000ms}, {false, false, 0ms},
  };
  RetryState retry;
  for (const Step& s : steps) {
    std::chrono::nanoseconds wait{};
    ASSERT_EQ(retry.after_failure(s.grew, wait), s.goes_on);
    if (s.goes_on) {
      EXPECT_EQ(wait, s.wait);
    }
  }
}

TEST(RetryState, FifthFailureWithoutGrowthGivesUp) {
  RetryState retry;
  std::vector<std::chrono::nanoseconds> waits;
  std::chrono::nanoseconds wait{};
  while (retry.after_failure(false, wait)) waits.push_back(wait);
  EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{800ms, 1600ms, 3200ms, 6400ms}));
}

struct Event {
  uint64_t received, total;
  bool operator==(const Event&) const = default;
};

class ResumableDownload : public ::testing::Test {
 protected:
  static constexpr size_t kSize = 100'000;
  void SetUp() override {
    archive_ = pattern(kSize, 7);
    // Each test serves its archive under its own test name, so ranges() can pick this test's
    // requests out of the log the shared server keeps.
    name_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".zip";
    write_bytes(HttpsServer::shared().root() / name_, archive_);
    partial_ = dir_.path() / ".partial" / "1.zip";
  }
  std::string url(std::string_view options) const {
    return HttpsServer::shared().url(std::string(options) + "/-/" + name_);
  }
  Result<std::string> run(std::string_view options) {
    DownloadOptions o;
    // The sleep hook records each retry wait instead of pausing, so waits can be checked without
    // slowing the tests.
    o.sleep = [this](std::chrono::nanoseconds d) { sleeps_.push_back(d); };
    return download_resumable(
        url(options), partial_,
        [this](uint64_t r, uint64_t t) {
          std::lock_guard lock(mutex_);
          events_.push_back({r, t});
        },
        o);
  }
  // Range headers of this test's requests, in order ("" for none).
  std::vector<std::string> ranges() const {
    std::vector<std::string> out;
    // Rows are matched by the path ending in this test's file name; a null second column means the
    // request had no Range header.
    for (const auto& row : HttpsServer::shared().log())
      if (row[0].get<std::string>().ends_with("/" + name_))
        out.push_back(row[1].is_null() ? "" : row[1].get<std::string>());
    return out;
  }

  TempDir dir_;
  std::string archive_;
  std::string name_;
  fs::path partial_;
  std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

TEST_F(ResumableDownload, FreshDownload) {
  auto got = run("plain");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, archive_);
  EXPECT_EQ(read_bytes(partial_), archive_);
  EXPECT_EQ(ranges(), std::vector<std::string>{""});
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_.front(), (Event{0, kSize}));
  EXPECT_EQ(events_.back(), (Event{kSize, kSize}));
}

TEST_F(ResumableDownload, ContinuesFromPartialFile) {
  // A 4000-byte partial must become a request from byte 4000, and the first event already counts
  // those bytes.
  write_bytes(partial_, archive_.substr(0, 4000));
  auto got = run("plain");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, archive_);
  EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=4000-"});
  EXPECT_EQ(events_.front(), (Event{4000, kSize}));
}

TEST_F(ResumableDownload, ServerIgnoringRangeStartsOver) {
  // The partial does not hold archive bytes; the server sends the whole body again, so the partial
  // is rewritten from byte 0 rather than appended to.
  write_bytes(partial_, std::string(4000, 'x'));
  auto got = run("norange");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, archive_);
  EXPECT_EQ(events_.front(), (Event{0, kSize}));
}

TEST_F(ResumableDownload, CompletePartialAnswered416) {
  write_bytes(partial_, archive_);
  auto got = run("plain");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, archive_);
  EXPECT_EQ(events_, (std::vector<Event>{{kSize, kSize}}));
}

TEST_F(ResumableDownload, StarTotalIsStartPlusLength) {
  // The server gives "*" as total, so the total is the range start plus the body length: 1000 +
  // 99000 = 100000.
  write_bytes(partial_, archive_.substr(0, 1000));
  auto got = run("star");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(events_.front(), (Event{1000, kSize}));
}

TEST_F(ResumableDownload, NoAnnouncedLengthReportsZeroTotal) {
  auto got = run("nolength");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, archive_);
  for (size_t i = 0; i + 1 < events_.size(); ++i) EXPECT_EQ(events_[i].total, 0u);
  EXPECT_EQ(events_.back(), (Event{kSize, kSize}));
}

TEST_F(ResumableDownload, BrokenConnectionsResumeWhileTheyAddBytes) {
  // Each connection breaks after 30000 bytes; since every attempt adds bytes, each of the three
  // waits is the first 800 ms.
  auto got = run("cut=30000");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, archive_);
  EXPECT_EQ(ranges(),
            (std::vector<std::string>{"", "bytes=30000-", "bytes=60000-", "bytes=90000-"}));
  EXPECT_EQ(sleeps_, (std::vector<std::chrono::nanoseconds>(3, 800ms)));
}

TEST_F(ResumableDownload, ShortPartialContentIsInterruptedThenContinued) {
  write_bytes(partial_, archive_.substr(0, 50000));
  // Each answer carries half of what is left, until half is nothing.
  auto got = run("short");
  // From 50000 held, the first answer brings 25000, so the second request asks from 75000; once
  // half of what is left is nothing, the download fails.
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "download interrupted before the end");
  EXPECT_EQ(ranges().at(1), "bytes=75000-");
  EXPECT_EQ(sleeps_.front(), 800ms);
}

TEST_F(ResumableDownload, FailuresWithoutGrowthGiveUpAfterFive) {
  // Every request gets 416 and adds nothing, so five requests are made with the four doubling
  // waits between them.
  auto got = run("status=416");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("download failed: HTTP status 416")) << got.error();
  EXPECT_EQ(sleeps_, (std::vector<std::chrono::nanoseconds>{800ms, 1600ms, 3200ms, 6400ms}));
  EXPECT_EQ(ranges().size(), 5u);
}

// What the progress sink throws fails the download with its text; the partial file keeps only
// bytes of the archive, from which the next download goes on.
TEST_F(ResumableDownload, ThrowingSinkFailsWithItsTextAndLeavesAResumablePartial) {
  const std::pair<std::function<void()>, std::string> throws[] = {
      {[] { throw std::bad_alloc(); }, "out of memory"},
      {[] { throw std::runtime_error("the page is gone"); }, "the page is gone"},
  };
  DownloadOptions o;
  o.sleep = [](std::chrono::nanoseconds) {};
  // A zero interval lets the sink run on the first received bytes, while part of the archive is
  // already on disk.
  o.event_interval = 0ms;
  for (const auto& [raise, error] : throws) {
    SCOPED_TRACE(error);
    // Each round starts with no partial file, so what is kept comes from that round alone.
    fs::remove(partial_);
    auto got = download_resumable(
        url("plain"), partial_,
        [&raise](uint64_t received, uint64_t) {
          if (received > 0) raise();
        },
        o);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), error);
    const std::string kept = read_bytes(partial_);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), kSize);
    EXPECT_EQ(kept, archive_.substr(0, kept.size()));
  }
  auto resumed = run("plain");
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(*resumed, archive_);
}

TEST_F(ResumableDownload, AnnouncedTotalAboveLimitFailsBeforeWriting) {
  // One byte above the size accepted below; the refusal comes before the partial file is made.
  auto got = run("announce=268435457");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "download is larger than allowed");
  EXPECT_FALSE(fs::exists(partial_));
}

TEST_F(ResumableDownload, AnnouncedTotalAtLimitIsAccepted) {
  (void)run("announce=268435456");
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.front(), (Event{0, 268435456}));
}

TEST_F(ResumableDownload, PlainHttpTouchesNothing) {
  // The plain http address is refused before anything is made on disk, not even the partial file's
  // directory.
  auto got = download_resumable("http://127.0.0.1:1/a.zip", partial_, [](uint64_t, uint64_t) {});
  EXPECT_EQ(got.error(), "update URL must be https");
  EXPECT_FALSE(fs::exists(partial_.parent_path()));
}

TEST_F(ResumableDownload, EventsAreThrottled) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  auto got = run("trickle=10:2000");
  ASSERT_TRUE(got) << got.error();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // One at the start, one per 80 ms at most, one at completion.
  EXPECT_LE(events_.size(), static_cast<size_t>(elapsed.count() / 80 + 2));
  EXPECT_GE(events_.size(), 3u);
}
}  // namespace
}  // namespace update
