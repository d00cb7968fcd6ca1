/*
 * Runs stage_from_manifest end to end against the shared HTTPS server, plus the Staging checks it
 * relies on. The PerFile fixture gives each test its own server directory pf/<test name>,
 * publishes there a signed manifest and one object per content hash, and stages into a fresh
 * bundles directory with the test public key, recording progress events and retry sleeps instead
 * of sleeping. Assertions read the staged files, the .objects store under bundles, and the server
 * log to count which objects were fetched.
 */
#include "update/per_file_update.hpp"
#include "update/staging.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "common/log.hpp"
#include "common/sha256.hpp"
#include "https_fixture.hpp"

namespace update {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;
using update_test::HttpsServer;
using update_test::read_bytes;
using update_test::write_bytes;

struct File {
  std::string name;
  std::string data;
};

class PerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the server directory after the test keeps tests from seeing each other's files or log
    // rows on the shared server.
    base_ = "pf/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  fs::path server_dir() const { return HttpsServer::shared().root() / base_; }
  fs::path bundles() const { return dir_.path() / "bundles"; }

  // Publishes a signed manifest of `files` and one object per file.
  void publish(const std::string& version, const std::vector<File>& files,
               std::string manifest_extra = "") {
    std::string manifest = "pelmora-desktop-manifest/1 " + version + "\n";
    for (const File& f : files) {
      std::string hash = common::sha256_hex(f.data);
      manifest += hash + " " + std::to_string(f.data.size()) + " " + f.name + "\n";
      // Objects are named by their SHA-256 hex, so files with equal bytes publish one object.
      write_bytes(server_dir() / "objects" / hash, f.data);
    }
    manifest += manifest_extra;
    write_bytes(server_dir() / "manifest", manifest);
    // The signature covers the manifest text exactly, manifest_extra included, so lines added
    // there are signed too.
    write_bytes(server_dir() / "manifest.sig", update_test::minisign_signature(manifest));
  }
  PerFileRequest request(const std::string& version, std::string objects = "") {
    PerFileRequest r;
    r.bundles = bundles();
    // With no served bundle set, the local root is a path the tests never create, so no local file
    // can be reused.
    r.local_root = local_root_.empty() ? bundles() / ".none" : local_root_;
    r.version = version;
    r.manifest_url = HttpsServer::shared().url(base_ + "/manifest");
    r.objects_url = objects.empty() ? HttpsServer::shared().url(base_ + "/objects/") : objects;
    r.progress = [this](uint64_t received, uint64_t total) {
      std::lock_guard lock(mutex_);
      events_.push_back({received, total});
    };
    return r;
  }
  // Options that check the manifest with the test key.
  static PerFileOptions test_key_options() {
    PerFileOptions o;
    o.public_key = update_test::test_public_key();
    return o;
  }
  common::Status run(const std::string& version, std::string objects = "") {
    PerFileOptions o = test_key_options();
    // Retry delays are recorded rather than slept, which keeps the five-attempt test fast and lets
    // it check the delays.
    o.sleep = [this](std::chrono::nanoseconds d) {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(d);
    };
    return stage_from_manifest(request(version, std::move(objects)), o);
  }
  // Object hashes requested from the server by this test.
  std::vector<std::string> object_requests() const {
    std::vector<std::string> out;
    std::string prefix = "/" + base_ + "/objects/";
    // The log holds every test's requests; the prefix keeps this test's, e.g. /pf/X/objects/<hash>
    // gives <hash>.
    for (const auto& row : HttpsServer::shared().log()) {
      std::string path = row[0];
      if (path.starts_with(prefix)) out.push_back(path.substr(prefix.size()));
    }
    return out;
  }

  TempDir dir_;
  std::string base_;
  fs::path local_root_;
  std::mutex mutex_;
  std::vector<std::pair<uint64_t, uint64_t>> events_;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

TEST_F(PerFile, StagesFromObjectsAndCleansTheStore) {
  publish("2", {{"index.html", "<script>go()</script>"},
                {"a.js", "same"},
                {"b/copy.js", "same"},
                {"big.bin", update_test::pattern(50000)}});
  ASSERT_TRUE(run("2"));
  EXPECT_EQ(read_bytes(bundles() / "2/b/copy.js"), "same");
  EXPECT_EQ(read_bytes(bundles() / "2/big.bin"), update_test::pattern(50000));
  EXPECT_TRUE(fs::exists(bundles() / "2" / kCspFile));
  EXPECT_FALSE(fs::exists(bundles() / ".objects"));
  EXPECT_EQ(object_requests().size(), 3u);  // equal content is fetched once
  // index.html is 21 bytes, a.js and b/copy.js share one 4-byte object, and big.bin is 50000, so
  // the total is 50025; four events are expected for three fetched objects, from zero to the
  // total.
  const uint64_t total = 21 + 4 + 50000;
  ASSERT_EQ(events_.size(), 4u);
  EXPECT_EQ(events_.front(), std::make_pair(uint64_t{0}, total));
  EXPECT_EQ(events_.back(), std::make_pair(total, total));
}

TEST_F(PerFile, ReusesServedFilesByContent) {
  local_root_ = dir_.path() / "served";
  write_bytes(local_root_ / "old-name.bin", update_test::pattern(1000, 3));
  write_bytes(local_root_ / "index.html", "<p>page</p>");  // pages are never reused
  publish("3", {{"index.html", "<p>page</p>"}, {"new-name.bin", update_test::pattern(1000, 3)}});
  std::vector<std::string> logged;
  common::log::set_sink([&](std::string_view line) { logged.emplace_back(line); });
  ASSERT_TRUE(run("3"));
  common::log::set_sink(nullptr);
  // Only the page is fetched: new-name.bin is taken from old-name.bin by content though the names
  // differ; 11 bytes is the length of "<p>page</p>".
  EXPECT_EQ(object_requests(), std::vector<std::string>{common::sha256_hex("<p>page</p>")});
  EXPECT_EQ(read_bytes(bundles() / "3/new-name.bin"), update_test::pattern(1000, 3));
  EXPECT_EQ(logged,
            std::vector<std::string>{"Pelmora: bundle 3: 1 of 2 files to download (11 bytes, 0 "
                                     "already here)"});
}

TEST_F(PerFile, RefusalsBeforeObjects) {
  publish("4", {{"index.html", "x"}});
  struct Case {
    const char* name;
    std::string version;
    std::string objects;
    std::string error;
  } cases[] = {
      {"http objects", "4", "http://127.0.0.1/objects/", "objects URL must be https"},
      {"capital objects", "4", "HTTPS://127.0.0.1/objects/", "objects URL must be https"},
      {"short objects", "4", "https:/", "objects URL must be https"},
      {"other version", "4.0", "", "manifest is for another bundle"},
  };
  // Every row fails before any object is requested; the version check is exact, so "4.0" is not
  // "4".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.version, c.objects).error(), c.error);
  }
  // A manifest whose signature does not cover it.
  write_bytes(server_dir() / "manifest", "pelmora-desktop-manifest/1 4\n");
  // The old signature no longer matches the rewritten manifest, so nothing is fetched and no
  // bundles directory is made.
  EXPECT_EQ(run("4").error(), "signature does not match");
  EXPECT_TRUE(object_requests().empty());
  EXPECT_FALSE(fs::exists(bundles()));
}

TEST_F(PerFile, NeededTotalAboveTheLimitFailsFirst) {
  std::string hash(64, 'a');
  // The needed total is 268435456 plus 1 for index.html, 268435457, the count the HTTP client test
  // announces as above the limit; it fails before any object request.
  publish("5", {{"index.html", "x"}}, hash + " 268435456 huge.bin\n");
  EXPECT_EQ(run("5").error(), "download is larger than allowed");
  EXPECT_TRUE(object_requests().empty());
}

TEST_F(PerFile, BadObjectFailsAfterFiveAttemptsAndOthersStay) {
  publish("6", {{"index.html", "x"}, {"fish.png", "fish"}});
  write_bytes(server_dir() / "objects" / common::sha256_hex("fish"), "not the fish");
  EXPECT_EQ(run("6").error(), "fish.png does not match its hash");
  // Five attempts with four sleeps between them, each twice the last, starting at 600 ms.
  EXPECT_EQ(sleeps_, (std::vector<std::chrono::nanoseconds>{600ms, 1200ms, 2400ms, 4800ms}));
  // The good object stays in the store after the failure, and no version directory is made.
  EXPECT_TRUE(fs::exists(bundles() / ".objects" / common::sha256_hex("x")));
  EXPECT_FALSE(fs::exists(bundles() / "6"));

  // The next run counts the stored object as here and fetches only the repaired one.
  write_bytes(server_dir() / "objects" / common::sha256_hex("fish"), "fish");
  events_.clear();
  size_t before = object_requests().size();
  ASSERT_TRUE(run("6"));
  // The second run starts at (1, 5): the stored one-byte object for "x" counts as received out of
  // 1 + 4 bytes.
  EXPECT_EQ(events_.front(), std::make_pair(uint64_t{1}, uint64_t{5}));
  EXPECT_EQ(object_requests().size(), before + 1);
}

TEST_F(PerFile, DamagedStoredObjectIsFetchedAgain) {
  publish("7", {{"index.html", "x"}});
  // A stored object whose bytes do not match its hash is not used; x is fetched from the server
  // once.
  write_bytes(bundles() / ".objects" / common::sha256_hex("x"), "rotten");
  ASSERT_TRUE(run("7"));
  EXPECT_EQ(read_bytes(bundles() / "7/index.html"), "x");
  EXPECT_EQ(object_requests().size(), 1u);
}

TEST_F(PerFile, FlakyObjectsAreRetried) {
  publish("8", {{"index.html", "x"}});
  PerFileRequest r = request("8");
  // The flaky= prefix makes object requests fail at first, as the test name says; sleeps are
  // skipped and staging must still succeed.
  r.objects_url = HttpsServer::shared().url("flaky=flaky-objects:2/-/" + base_ + "/objects/");
  PerFileOptions o = test_key_options();
  o.sleep = [](std::chrono::nanoseconds) {};
  ASSERT_TRUE(stage_from_manifest(r, o));
}

TEST_F(PerFile, EverythingLocalNeedsNoObjects) {
  local_root_ = dir_.path() / "served";
  write_bytes(local_root_ / "a.js", "a");
  publish("9", {{"index.js", "a"}});  // no index.html: staging fails after assembly
  EXPECT_EQ(run("9").error(), "bundle has no index.html");
  // With every file local the total is 0, so the only event is (0, 0) and no object is requested.
  EXPECT_EQ(events_, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));
  EXPECT_TRUE(object_requests().empty());
}

TEST_F(PerFile, ServedVersionThatNoLongerLoadsIsStagedFromItsOwnFiles) {
  // The served bundle is the version being staged, and its hash record is gone.
  local_root_ = bundles() / "11";
  write_bytes(local_root_ / "art.bin", update_test::pattern(3000, 7));
  write_bytes(local_root_ / "index.html", "<p>old</p>");
  publish("11", {{"index.html", "<p>new</p>"}, {"art.bin", update_test::pattern(3000, 7)}});
  auto st = run("11");
  ASSERT_TRUE(st) << st.error();
  // art.bin comes from the directory being replaced, only the changed page is fetched, and no
  // 11.tmp remains.
  EXPECT_EQ(read_bytes(bundles() / "11/art.bin"), update_test::pattern(3000, 7));
  EXPECT_EQ(read_bytes(bundles() / "11/index.html"), "<p>new</p>");
  EXPECT_TRUE(fs::exists(bundles() / "11" / kCspFile));
  EXPECT_FALSE(fs::exists(bundles() / "11.tmp"));
  EXPECT_EQ(object_requests(), std::vector<std::string>{common::sha256_hex("<p>new</p>")});
}

TEST_F(PerFile, ChangedSourceRemovesNothingAndLeavesNoTemporaryDirectory) {
  local_root_ = dir_.path() / "served";
  write_bytes(local_root_ / "a.bin", "aaa");
  write_bytes(bundles() / "12/left-over", "x");  // a version directory that does not load
  publish("12", {{"index.html", "<p>x</p>"}, {"a.bin", "aaa"}, {"b.bin", "bbb"}});
  PerFileRequest r = request("12");
  // The first event comes after the local files were indexed, before any is read again.
  r.progress = [&](uint64_t, uint64_t) { write_bytes(local_root_ / "a.bin", "zzz"); };
  PerFileOptions o = test_key_options();
  o.sleep = [](std::chrono::nanoseconds) {};
  EXPECT_EQ(stage_from_manifest(r, o).error(), "a.bin changed on disk");
  // The failure removes 12.tmp, leaves the existing 12 untouched and keeps the fetched b.bin
  // object for a later run.
  EXPECT_FALSE(fs::exists(bundles() / "12.tmp"));
  EXPECT_EQ(read_bytes(bundles() / "12/left-over"), "x");
  EXPECT_TRUE(fs::exists(bundles() / ".objects" / common::sha256_hex("bbb")));

  // A staging failure after every check passed leaves no temporary directory either.
  write_bytes(local_root_ / "a.bin", "aaa");
  publish("12", {{"a.bin", "aaa"}, {"b.bin", "bbb"}});
  EXPECT_EQ(run("12").error(), "bundle has no index.html");
  EXPECT_FALSE(fs::exists(bundles() / "12.tmp"));
}

TEST_F(PerFile, SourceChangedAfterIndexing) {
  write_bytes(dir_.path() / "a.js", "b");
  auto staging = Staging::begin(bundles(), "10");
  ASSERT_TRUE(staging);
  // add_file rechecks the source against the hash, so different bytes and a missing file both
  // fail, the latter with the system error text.
  EXPECT_EQ(staging->add_file("a.js", dir_.path() / "a.js", common::sha256_hex("a")).error(),
            "a.js changed on disk");
  EXPECT_EQ(staging->add_file("b.js", dir_.path() / "none", common::sha256_hex("a")).error(),
            "b.js: No such file or directory");
}
TEST_F(PerFile, StagedFilesNeverWriteThroughToTheirSources) {
  // Staged files may share their bytes with the served bundle's: writing a name twice, or the
  // hash record over a file of that name, must leave the served files as they were.
  local_root_ = dir_.path() / "served";
  write_bytes(local_root_ / "old.bin", "kept");
  write_bytes(local_root_ / "data.json", "{}");
  // twice.bin appears twice and the later entry wins; the hash-record entry's bytes "{}" match
  // served data.json, yet staging over them must not change the sources.
  publish("13", {{"index.html", "<p>x</p>"},
                 {"twice.bin", "kept"},
                 {"twice.bin", "later"},
                 {std::string(kCspFile), "{}"}});
  auto st = run("13");
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(read_bytes(bundles() / "13/twice.bin"), "later");
  // Staging writes the hash record itself, replacing the published "{}".
  EXPECT_EQ(read_bytes(bundles() / "13" / kCspFile), R"({"/index.html":[]})");
  EXPECT_EQ(read_bytes(local_root_ / "old.bin"), "kept");
  EXPECT_EQ(read_bytes(local_root_ / "data.json"), "{}");
  EXPECT_FALSE(fs::exists(bundles() / ".objects"));
}

TEST_F(PerFile, ACheckedFileMustStillBeTheCheckedOne) {
  write_bytes(dir_.path() / "a.bin", "aaa");
  auto checked = identity_of(dir_.path() / "a.bin");
  ASSERT_TRUE(checked);
  auto staging = Staging::begin(bundles(), "14");
  ASSERT_TRUE(staging);
  ASSERT_TRUE(staging->add_checked_file("same.bin", dir_.path() / "a.bin",
                                        common::sha256_hex("aaa"), *checked));
  // Replaced since the check by a file of the same length, or rewritten in place.
  write_bytes(dir_.path() / "new.bin", "zzz");
  // The rename puts a different file of the same length at a.bin, which the recorded identity
  // rejects.
  fs::rename(dir_.path() / "new.bin", dir_.path() / "a.bin");
  EXPECT_EQ(
      staging->add_checked_file("a.bin", dir_.path() / "a.bin", common::sha256_hex("aaa"), *checked)
          .error(),
      "a.bin changed on disk");
  FileIdentity earlier = *identity_of(dir_.path() / "a.bin");
  // An identity one second older than the file's own also fails, so a changed modification time
  // alone is enough.
  earlier.modified_ns -= 1'000'000'000;
  EXPECT_EQ(
      staging->add_checked_file("b.bin", dir_.path() / "a.bin", common::sha256_hex("zzz"), earlier)
          .error(),
      "b.bin changed on disk");
  // Pages are rewritten, so they are copied through their hash check as before.
  write_bytes(dir_.path() / "p.html", "<p>p</p>");
  // A page is hash-checked even with a matching identity, so a wrong hash still fails.
  EXPECT_EQ(staging
                ->add_checked_file("p.html", dir_.path() / "p.html", common::sha256_hex("other"),
                                   *identity_of(dir_.path() / "p.html"))
                .error(),
            "p.html changed on disk");
  EXPECT_EQ(read_bytes(bundles() / "14.tmp/same.bin"), "aaa");
}
}  // namespace
}  // namespace update
