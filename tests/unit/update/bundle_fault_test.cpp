// Kills and starves a separate process in the middle of an update, then checks what is left.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "https_fixture.hpp"
#include "support/zip_builder.hpp"
#include "update/bundle_update.hpp"
#include "update/resumable_download.hpp"

// Passed to posix_spawn so the probe runs with this process's environment.
extern char** environ;

namespace update {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;
using update_test::HttpsServer;
using update_test::read_bytes;
using update_test::write_bytes;

// Runs the probe binary with args after its own path. argv points into the strings of args, which
// live until the function returns, and -1 means the spawn failed.
pid_t spawn_probe(std::vector<std::string> args) {
  args.insert(args.begin(), PELMORA_UPDATE_PROBE);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Waits up to 30 s for `ready`; then kills the probe with SIGKILL. False if it ended first.
bool kill_when(pid_t pid, const std::function<bool()>& ready) {
  auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // WNOHANG reaps a probe that has already ended without waiting for it, and that outcome means
    // the kill came too late.
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    if (ready()) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return true;
    }
    // Polls every millisecond so the kill lands soon after the condition holds.
    std::this_thread::sleep_for(1ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return false;
}

// Writes the archive where the shared HTTPS server serves it. Returns arguments with its URL and
// signature and with no per-file manifest or objects URL.
BundleArgs publish(const std::string& name, const std::string& version,
                   const std::string& archive) {
  write_bytes(HttpsServer::shared().root() / name, archive);
  return {version, HttpsServer::shared().url(name), update_test::minisign_signature(archive),
          std::nullopt, std::nullopt};
}

// Installs with the test public key and with progress callbacks that ignore their numbers.
Result<nlohmann::json> install(Updates& updates, const BundleArgs& args) {
  InstallOptions options;
  options.per_file.public_key = update_test::test_public_key();
  return install_bundle(
      updates, args, [](std::string) { return [](uint64_t, uint64_t) {}; }, options);
}

// The page confirmed the start, so opening the store again changes nothing.
void confirm(Updates& updates) {
  updates.change_pointer([](Pointer& p) { confirm_start(p); });
  updates.save();
}

TEST(FaultInjection, KilledDownloadResumesFromItsPartialFile) {
  TempDir dir;
  // 2,000,000 bytes, so the kill can land partway through the download.
  const std::string archive = update_test::pattern(2'000'000, 11);
  write_bytes(HttpsServer::shared().root() / "fi/killed.zip", archive);
  fs::path partial = dir.path() / ".partial/1.zip";
  // The probe downloads the same file through a different URL form than the resume below uses.
  pid_t pid = spawn_probe(
      {"download", HttpsServer::shared().url("trickle=5:16384/-/fi/killed.zip"), partial});
  ASSERT_GT(pid, 0);
  // The probe is killed once more than 100,000 bytes are on disk. ec covers the polls that run
  // before the file exists.
  ASSERT_TRUE(kill_when(pid, [&] {
    std::error_code ec;
    return fs::file_size(partial, ec) > 100'000 && !ec;
  }));
  // Whatever was kept must be an exact prefix of the archive.
  const uint64_t kept = fs::file_size(partial);
  ASSERT_LT(kept, archive.size());
  EXPECT_EQ(read_bytes(partial), archive.substr(0, kept));

  // Resuming through the plain URL must give the whole archive.
  auto got = download_resumable(HttpsServer::shared().url("fi/killed.zip"), partial,
                                [](uint64_t, uint64_t) {});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, archive);
  auto log = HttpsServer::shared().log();
  // The row before the last holds the Range header of the resumed request, so with 150,000 bytes
  // kept it reads bytes=150000-.
  EXPECT_EQ(log[log.size() - 2][1], "bytes=" + std::to_string(kept) + "-");
}

TEST(FaultInjection, KilledStagingLeavesTheServedBundleAndRecord) {
  TempDir dir;
  fs::path bundles = dir.path() / "bundles";
  {
    // Bundle 1 is installed and confirmed in its own scope, so this store object is gone before
    // the probe works on the same folder.
    Updates updates = Updates::open_in(bundles);
    ASSERT_TRUE(install(
        updates,
        publish("fi/one.zip", "1",
                test_support::ZipArchive{{{.name = "index.html", .data = "one"}}}.build())));
    confirm(updates);
  }
  // A copy of the record to compare against after the kill.
  const std::string state = read_bytes(bundles / "state.json");
  test_support::ZipArchive many;
  many.files.push_back({.name = "index.html", .data = "<script>two()</script>"});
  // 4000 stored files make staging long enough to be interrupted while 2.tmp/f is filling.
  for (int i = 0; i < 4000; ++i)
    many.files.push_back({.name = "f/" + std::to_string(i), .data = "x", .method = 0});
  BundleArgs two = publish("fi/two.zip", "2", many.build());

  pid_t pid = spawn_probe({"install", bundles, "2", two.url, two.signature});
  ASSERT_GT(pid, 0);
  // The probe is killed as soon as the staging folder has its f directory.
  ASSERT_TRUE(kill_when(pid, [&] { return fs::exists(bundles / "2.tmp/f"); }))
      << "staging ended before it could be interrupted";
  // The record, bundle 1 and the missing 2 folder show the kill changed nothing that is served.
  EXPECT_EQ(read_bytes(bundles / "state.json"), state);
  EXPECT_EQ(read_bytes(bundles / "1/index.html"), "one");
  EXPECT_FALSE(fs::exists(bundles / "2"));

  // A fresh store over the same folder still serves bundle 1, and installing 2 again succeeds
  // despite the leftover staging folder.
  Updates reopened = Updates::open_in(bundles);
  ASSERT_TRUE(reopened.served());
  EXPECT_EQ(reopened.served()->root, bundles / "1");
  auto again = install(reopened, two);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(reopened.pointer().current, "2");
  EXPECT_EQ(read_bytes(bundles / "2/f/3999"), "x");
}

TEST(FaultInjection, FullDiskGivesTheWriteErrorAndLosesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private tmpfs needs root";
  TempDir dir;
  fs::path seed = dir.path() / "seed";
  {
    Updates updates = Updates::open_in(seed / "bundles");
    ASSERT_TRUE(install(
        updates,
        publish("fi/disk-one.zip", "1",
                test_support::ZipArchive{{{.name = "index.html", .data = "one"}}}.build())));
    confirm(updates);
  }
  // Fits the 1 MiB disk as a download, not a second time as staged files.
  BundleArgs two =
      publish("fi/disk-two.zip", "2",
              test_support::ZipArchive{
                  {{.name = "index.html", .data = "two"},
                   {.name = "big.bin", .data = update_test::pattern(600'000, 5), .method = 0}}}
                  .build());
  fs::path disk = dir.path() / "disk";
  fs::create_directories(disk);
  fs::path out = dir.path() / "out";
  // The script runs in a private mount namespace. It mounts a 1 MiB tmpfs over disk ($0) and
  // copies the seed ($1) into it. The probe ($2) then installs bundle 2 from $3 with signature $4
  // and writes its output to $5. Afterwards the record, bundle 1's page and the folder listing are
  // copied out of the namespace. Exit code 77 means the mount failed.
  std::string script =
      "unshare -m sh -c 'mount -t tmpfs -o size=1m tmpfs \"$0\" 2>/dev/null || exit 77; "
      "cp -a \"$1/.\" \"$0/\" && UPDATE_PROBE_NO_WAIT=1 \"$2\" install \"$0/bundles\" 2 \"$3\" "
      "\"$4\" > \"$5\"; cp \"$0/bundles/state.json\" \"$5.state\"; "
      "cat \"$0/bundles/1/index.html\" > \"$5.index\"; ls -A \"$0/bundles\" > \"$5.ls\"' "
      "'" +
      disk.string() + "' '" + seed.string() + "' '" PELMORA_UPDATE_PROBE "' '" + two.url + "' '" +
      two.signature + "' '" + out.string() + "'";
  int rc = std::system(script.c_str());
  if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "cannot mount a private tmpfs";
  // The write of big.bin fails for lack of space, and that error is what the probe prints.
  EXPECT_EQ(read_bytes(out), "ERR write big.bin: No space left on device\n");
  EXPECT_EQ(read_bytes(out.string() + ".state"), read_bytes(seed / "bundles/state.json"));
  EXPECT_EQ(read_bytes(out.string() + ".index"), "one");
  // The partial archive and the unfinished 2.tmp are left behind, but no 2 folder is made and the
  // record is unchanged.
  EXPECT_EQ(read_bytes(out.string() + ".ls"), ".partial\n1\n2.tmp\nstate.json\n");
}
}  // namespace
}  // namespace update
