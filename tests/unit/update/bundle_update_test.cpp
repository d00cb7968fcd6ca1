/*
 * Drives install_bundle against the shared local HTTPS server. Each test checks the update store's
 * pointer, its state.json record, the served bundle and the files left on disk. The BundleUpdate
 * fixture opens a store in a temporary folder and publishes signed archives under a path unique to
 * each test. It installs with no-op sleeps and the test key, and records every progress event.
 * Tests cover refusals before any download, the whole-archive path, the per-file path and its
 * fallback, and argument parsing.
 */
#include "update/bundle_update.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "common/log.hpp"
#include "common/sha256.hpp"
#include "https_fixture.hpp"
#include "support/zip_builder.hpp"

namespace update {
namespace {
namespace fs = std::filesystem;
using test_support::TempDir;
using update_test::HttpsServer;
using update_test::read_bytes;
using update_test::write_bytes;

// Builds a zip that holds each name and text as one file.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
  test_support::ZipArchive zip;
  for (const auto& [name, data] : files) zip.files.push_back({.name = name, .data = data});
  return zip.build();
}

class BundleUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name prefixes every published path, so tests sharing the one server never
    // serve each other's files and requests_for can count one test's requests.
    base_ = "bu/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The store comes from open_in, so the fixture keeps it in an optional and emplaces it here.
    holder_.emplace(Updates::open_in(bundles()));
    updates().set_embedded_game(true);
  }
  fs::path bundles() const { return dir_.path() / "bundles"; }
  Updates& updates() { return *holder_; }

  // Publishes a signed archive and returns the command's arguments for it.
  BundleArgs publish(const std::string& version, const std::string& archive) {
    std::string name = base_ + "/" + version + ".zip";
    write_bytes(HttpsServer::shared().root() / name, archive);
    return {version, HttpsServer::shared().url(name), update_test::minisign_signature(archive),
            std::nullopt, std::nullopt};
  }
  Result<nlohmann::json> install(const BundleArgs& args) {
    InstallOptions o;
    // Both sleeps do nothing, so retry waits cost no time in tests.
    o.download.sleep = [](std::chrono::nanoseconds) {};
    o.per_file.sleep = [](std::chrono::nanoseconds) {};
    o.per_file.public_key = update_test::test_public_key();
    return install_bundle(
        updates(), args,
        [this](std::string part) {
          return [this, part](uint64_t r, uint64_t t) {
            std::lock_guard lock(mutex_);
            events_.push_back({part, r, t});
          };
        },
        o);
  }
  // Counts the logged requests whose path, in column 0, contains needle.
  size_t requests_for(std::string_view needle) const {
    size_t n = 0;
    for (const auto& row : HttpsServer::shared().log())
      if (row[0].get<std::string>().find(needle) != std::string::npos) ++n;
    return n;
  }

  TempDir dir_;
  std::string base_;
  std::optional<Updates> holder_;
  std::mutex mutex_;
  std::vector<Progress> events_;
};

TEST_F(BundleUpdate, InvalidVersionsTouchNothing) {
  // Empty parts, a letter and 33 digits are all rejected before anything is written.
  for (std::string v :
       std::vector<std::string>{"", "1.", ".1", "1..2", "1a", std::string(33, '1')}) {
    EXPECT_EQ(install({v, "https://127.0.0.1:1/x", "", std::nullopt, std::nullopt}).error(),
              "invalid bundle version")
        << v;
  }
  // Only the record that opening the store wrote is there.
  EXPECT_EQ(std::distance(fs::directory_iterator(bundles()), fs::directory_iterator()), 1);
}

TEST_F(BundleUpdate, FailedVersionIsRefused) {
  // The pointer's failed list already names 3, so the install stops before any request for this
  // test's files.
  updates().change_pointer([](Pointer& p) { p.failed = {"3"}; });
  BundleArgs args = publish("3", zip_of({{"index.html", "x"}}));
  EXPECT_EQ(install(args).error(), "bundle 3 failed to start before; not installing it again");
  EXPECT_EQ(requests_for(base_), 0u);
}

TEST_F(BundleUpdate, WholeArchiveIsStagedRecordedAndServed) {
  // With the embedded game off and nothing installed yet, previous comes out empty.
  updates().set_embedded_game(false);
  std::string archive = zip_of({{"index.html", "<script>hi()</script>"}, {"a.js", "a"}});
  auto got = install(publish("2", archive));
  ASSERT_TRUE(got) << got.error();
  // Success returns JSON null. The new bundle is recorded as pending and not yet tried.
  EXPECT_TRUE(got->is_null());
  Pointer p = updates().pointer();
  EXPECT_EQ(p.current, "2");
  EXPECT_EQ(p.previous, std::nullopt);
  EXPECT_TRUE(p.pending);
  EXPECT_FALSE(p.tried);
  // The record on disk is exactly the encoding of the pointer held in memory.
  EXPECT_EQ(read_bytes(bundles() / "state.json"), encode_state(p));
  ASSERT_TRUE(updates().served());
  EXPECT_EQ(updates().served()->root, bundles() / "2");
  EXPECT_FALSE(fs::exists(bundles() / ".partial"));
  ASSERT_FALSE(events_.empty());
  // Progress for the "game" part runs from 0 to the archive's full size.
  EXPECT_EQ(events_.front(), (Progress{"game", 0, archive.size()}));
  EXPECT_EQ(events_.back(), (Progress{"game", archive.size(), archive.size()}));
}

TEST_F(BundleUpdate, BadSignatureRemovesThePartialFileAndChangesNothing) {
  ASSERT_TRUE(install(publish("1", zip_of({{"index.html", "one"}}))));
  const std::string state = read_bytes(bundles() / "state.json");
  const Pointer before = updates().pointer();
  BundleArgs args = publish("2", zip_of({{"index.html", "two"}}));
  // The signature is for other bytes, so the check after the download fails.
  args.signature = update_test::minisign_signature("something else");
  EXPECT_EQ(install(args).error(), "signature does not match");
  // The rejected download is deleted and nothing else changes: the record and the pointer stay the
  // same, and bundle 1 is still served.
  EXPECT_FALSE(fs::exists(bundles() / ".partial" / "2.zip"));
  EXPECT_FALSE(fs::exists(bundles() / "2"));
  EXPECT_EQ(read_bytes(bundles() / "state.json"), state);
  EXPECT_EQ(updates().pointer(), before);
  EXPECT_EQ(updates().served()->root, bundles() / "1");
}

TEST_F(BundleUpdate, FailedPerFilePathFallsBackWithOneWarning) {
  BundleArgs args = publish("2", zip_of({{"index.html", "x"}}));
  args.manifest_url = HttpsServer::shared().url(base_ + "/manifest");
  // An http objects URL makes the per-file path fail. The install logs one line and completes from
  // the whole archive.
  args.objects = "http://127.0.0.1/objects/";
  std::vector<std::string> logged;
  // The sink collects log lines for this test and is reset right after, so later tests log as
  // before.
  common::log::set_sink([&](std::string_view line) { logged.emplace_back(line); });
  auto got = install(args);
  common::log::set_sink(nullptr);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(logged, std::vector<std::string>{"Pelmora: per-file update of 2 failed (objects URL "
                                             "must be https); downloading the whole bundle"});
}

TEST_F(BundleUpdate, StagingFailureKeepsThePartialFileForTheNextRun) {
  // The only index.html sits inside play/, so staging fails because there is no top-level one.
  BundleArgs args = publish("2", zip_of({{"play/index.html", "x"}}));
  EXPECT_EQ(install(args).error(), "bundle has no index.html");
  // The downloaded archive stays in .partial for the next run.
  EXPECT_TRUE(fs::exists(bundles() / ".partial" / "2.zip"));
  EXPECT_EQ(install(args).error(), "bundle has no index.html");
  // The second run found the whole archive on disk: its one request was answered 416.
  auto log = HttpsServer::shared().log();
  ASSERT_GE(log.size(), 2u);
  // The second run asks for the bytes after the kept file, so column 1 holds a Range header
  // instead of null.
  EXPECT_EQ(log[log.size() - 2][0], "/" + base_ + "/2.zip");
  EXPECT_FALSE(log[log.size() - 2][1].is_null());
  // Neither run recorded a current bundle.
  EXPECT_EQ(updates().pointer().current, std::nullopt);
}

TEST_F(BundleUpdate, ReinstallingCurrentKeepsPrevious) {
  ASSERT_TRUE(install(publish("1", zip_of({{"index.html", "one"}}))));
  ASSERT_TRUE(install(publish("2", zip_of({{"index.html", "two"}}))));
  // A marker in the failed list shows that the reinstall keeps that list.
  updates().change_pointer([](Pointer& p) { p.failed = {"9"}; });
  // Reinstalling the current version leaves previous at 1 rather than setting it to 2.
  ASSERT_TRUE(install(publish("2", zip_of({{"index.html", "two"}}))));
  Pointer p = updates().pointer();
  EXPECT_EQ(p.current, "2");
  EXPECT_EQ(p.previous, "1");
  EXPECT_EQ(p.failed, std::vector<std::string>{"9"});
}

TEST_F(BundleUpdate, PerFileSuccessNeverTouchesTheArchive) {
  // A header line is followed by one line per file with its hash, its size (4 bytes for "page")
  // and its path.
  std::string manifest =
      "pelmora-desktop-manifest/1 5\n" + common::sha256_hex("page") + " 4 index.html\n";
  write_bytes(HttpsServer::shared().root() / base_ / "manifest", manifest);
  write_bytes(HttpsServer::shared().root() / base_ / "manifest.sig",
              update_test::minisign_signature(manifest));
  // Each object is served under the objects URL by its SHA-256 hex.
  write_bytes(HttpsServer::shared().root() / base_ / "o" / common::sha256_hex("page"), "page");
  // Nothing is published at the archive URL, so the install succeeds only if the per-file path
  // does.
  BundleArgs args{"5", HttpsServer::shared().url(base_ + "/archive.zip"), "", "", ""};
  args.manifest_url = HttpsServer::shared().url(base_ + "/manifest");
  args.objects = HttpsServer::shared().url(base_ + "/o/");
  auto got = install(args);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(requests_for(base_ + "/archive.zip"), 0u);
  EXPECT_FALSE(fs::exists(bundles() / ".partial"));
  EXPECT_EQ(read_bytes(bundles() / "5/index.html"), "page");
  EXPECT_EQ(updates().pointer().current, "5");
}

TEST(BundleArgsTest, Parsing) {
  // A null manifestUrl reads as absent, and so does a missing objects.
  auto ok = parse_bundle_args(
      {{"version", "1"}, {"url", "u"}, {"signature", "s"}, {"manifestUrl", nullptr}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->manifest_url, std::nullopt);
  EXPECT_EQ(ok->objects, std::nullopt);
  // A numeric version, a missing signature and a non-string objects each make parsing fail.
  EXPECT_FALSE(parse_bundle_args({{"version", 1}, {"url", "u"}, {"signature", "s"}}));
  EXPECT_FALSE(parse_bundle_args({{"version", "1"}, {"url", "u"}}));
  EXPECT_FALSE(
      parse_bundle_args({{"version", "1"}, {"url", "u"}, {"signature", "s"}, {"objects", true}}));
  // Empty strings are kept as present, empty values rather than turned into nullopt.
  auto empty = parse_bundle_args(
      {{"version", "1"}, {"url", "u"}, {"signature", "s"}, {"manifestUrl", ""}, {"objects", ""}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->objects, "");
}
}  // namespace
}  // namespace update
