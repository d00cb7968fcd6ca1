// The executable swap and its settlement in processes of their own: the restart after exit,
// SIGKILL after every file step, and a file system that refuses hard links.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "https_fixture.hpp"
#include "support/temp_dir.hpp"
#include "update/shell_files.hpp"
#include "update/shell_update.hpp"

extern char** environ;

namespace update {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempDir;
using update_test::HttpsServer;
using update_test::read_bytes;
using update_test::write_bytes;

constexpr std::string_view kId = "io.pelmora.sh";

struct Ended {
  pid_t pid = -1;
  int status = 0;
  std::string output;
  bool exited_ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  bool killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
};

// Runs a program with this process's environment and waits for it.
Ended run(std::vector<std::string> argv, const fs::path& output) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Ended ended;
  if (posix_spawn(&ended.pid, args[0], &actions, nullptr, args.data(), environ) == 0)
    ::waitpid(ended.pid, &ended.status, 0);
  posix_spawn_file_actions_destroy(&actions);
  ended.output = read_bytes(output);
  return ended;
}

// The fake AppImage with a tag that its start records.
std::string tagged(std::string_view tag) {
  return read_bytes(PELMORA_FAKE_APPIMAGE) + "\nfake-appimage-tag:" + std::string(tag) + "\n";
}

class ShellFault : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = tmp_.path() / "app" / "Game.AppImage";
    put(exe_, tagged("old"));
    env_.set("XDG_DATA_HOME", (tmp_.path() / "data").string());
    env_.set("APPIMAGE", exe_.string());
    env_.set("FAKE_APPIMAGE_LOG", log_file().string());
    env_.set("UPDATE_PROBE_KILL_AT", std::nullopt);
  }
  static void put(const fs::path& path, const std::string& bytes) {
    // A new file: the old one may still be running as a restarted fake.
    fs::remove(path);
    write_bytes(path, bytes);
    fs::permissions(path, fs::perms(0755));
  }
  fs::path bundles() const { return tmp_.path() / "data" / kId / "bundles"; }
  fs::path log_file() const { return tmp_.path() / "started.log"; }
  fs::path sibling(std::string_view suffix) const { return shell_sibling(exe_, suffix); }

  Ended probe(std::vector<std::string> args, std::optional<std::string> kill_at = {}) {
    env_.set("UPDATE_PROBE_KILL_AT", kill_at);
    args.insert(args.begin(), PELMORA_UPDATE_PROBE);
    Ended ended = run(args, tmp_.path() / "probe.out");
    env_.set("UPDATE_PROBE_KILL_AT", std::nullopt);
    return ended;
  }
  Ended swap(std::optional<std::string> kill_at = {}) {
    return probe({"shell", bundles().string(), url_, signature_}, kill_at);
  }
  Ended settle(std::optional<std::string> kill_at = {}) {
    return probe({"settle", std::string(kId)}, kill_at);
  }

  // The starts the fake AppImage has recorded, waiting up to 30 s for the `count`th.
  std::vector<nlohmann::json> starts(size_t count) const {
    std::vector<nlohmann::json> lines;
    for (auto until = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
      lines.clear();
      std::ifstream in(log_file());
      for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
      if (lines.size() >= count) break;
    }
    return lines;
  }

  // The executable's path holds one of the two files whole, and runnable.
  void expect_whole(std::string_view tag) const {
    EXPECT_TRUE(read_bytes(exe_) == tagged(tag)) << "the executable is not the " << tag << " one";
    EXPECT_EQ(::access(exe_.c_str(), X_OK), 0);
  }

  void publish() {
    const std::string name =
        "sf/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
        ".AppImage";
    const std::string next = tagged("new");
    write_bytes(HttpsServer::shared().root() / name, next);
    url_ = HttpsServer::shared().url(name);
    signature_ = update_test::minisign_signature(next);
  }

  TempDir tmp_;
  ScopedEnv env_;
  fs::path exe_;
  std::string url_;
  std::string signature_;
};

class ShellFaultSigned : public ShellFault {
 protected:
  void SetUp() override {
    ShellFault::SetUp();
    publish();
  }
};

TEST_F(ShellFaultSigned, NewExecutableStartsAfterThisProcessEndsAndIsRolledBackUnconfirmed) {
  Ended swapped = swap();
  ASSERT_TRUE(swapped.exited_ok()) << swapped.output;
  auto started = starts(1);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["tag"], "new");
  EXPECT_EQ(started[0]["argv"], nlohmann::json::array({exe_.string()}));
  EXPECT_NE(started[0]["ppid"], swapped.pid);  // its parent had ended before it ran
  expect_whole("new");
  EXPECT_EQ(read_bytes(bundles() / kShellPending), "swapped\n" + url_);

  // The new executable's first start; its page never confirms.
  ASSERT_TRUE(settle().exited_ok());
  EXPECT_EQ(read_bytes(bundles() / kShellPending), "started\n" + url_);

  // The next start puts the previous executable back and starts it.
  Ended restored = settle();
  ASSERT_TRUE(restored.exited_ok());
  started = starts(2);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1]["tag"], "old");
  EXPECT_EQ(started[1]["argv"], nlohmann::json::array({exe_.string()}));
  EXPECT_NE(started[1]["ppid"], restored.pid);
  expect_whole("old");
  EXPECT_TRUE(read_bytes(sibling("bad")) == tagged("new"));
  EXPECT_EQ(read_bytes(bundles() / kShellFailed), url_ + "\n");

  // That start removes the set-aside file, and the address stays refused.
  ASSERT_TRUE(settle().exited_ok());
  EXPECT_FALSE(fs::exists(sibling("bad")));
  Ended refused = swap();
  EXPECT_EQ(refused.output,
            "ERR this executable failed to start before; not installing it again\n");
  expect_whole("old");
}

TEST_F(ShellFaultSigned, KilledAfterAnySwapStepTheExecutableIsWhole) {
  const std::pair<const char*, const char*> steps[] = {
      {"staged", "old"}, {"kept", "old"}, {"replaced", "new"}, {"marked", "new"}};
  for (const auto& [step, tag] : steps) {
    SCOPED_TRACE(step);
    put(exe_, tagged("old"));
    for (const char* s : {"old", "bad", "new"}) remove_shell(sibling(s));
    fs::remove_all(bundles());

    ASSERT_TRUE(swap(step).killed());
    expect_whole(tag);
    // The next start finds a whole executable and leaves one.
    ASSERT_TRUE(settle().exited_ok());
    expect_whole(tag);
    // And a swap after it goes through.
    ASSERT_TRUE(swap().exited_ok());
    expect_whole("new");
    EXPECT_FALSE(fs::exists(sibling("new")));
  }
}

TEST_F(ShellFault, KilledAfterAnySettlementStepTheExecutableIsWhole) {
  const std::pair<const char*, const char*> steps[] = {
      {"unmarked", "new"}, {"recorded", "new"}, {"set-aside", "new"}, {"restored", "old"}};
  for (const auto& [step, tag] : steps) {
    SCOPED_TRACE(step);
    put(exe_, tagged("new"));
    put(sibling("old"), tagged("old"));
    remove_shell(sibling("bad"));
    write_bytes(bundles() / kShellPending, "started\nhttps://h/new.AppImage");

    ASSERT_TRUE(settle(step).killed());
    expect_whole(tag);
    ASSERT_TRUE(settle().exited_ok());
    expect_whole(tag);
    for (const char* s : {"old", "bad", "new"}) EXPECT_FALSE(fs::exists(sibling(s))) << s;
  }
}

// Where the file system refuses a hard link (here: the running file belongs to another user),
// the previous file is moved aside and the new one moved in.
TEST_F(ShellFault, SwapWithoutHardLinksMovesTheFileAside) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the files to another user";
  if (read_bytes("/proc/sys/fs/protected_hardlinks") != "1\n")
    GTEST_SKIP() << "links to other users' files are allowed here";
  const uid_t nobody = 65534;
  const fs::path shared = tmp_.path() / "shared";
  fs::create_directories(shared / "bundles");
  fs::permissions(tmp_.path(), fs::perms(0755));
  fs::permissions(shared, fs::perms(0777));
  ASSERT_EQ(::chown((shared / "bundles").c_str(), nobody, nobody), 0);
  const fs::path exe = shared / "Game.AppImage";
  put(exe, tagged("old"));
  struct stat before {};
  ::stat(exe.c_str(), &before);
  put(shared / "verified", tagged("new"));
  env_.set("APPIMAGE", exe.string());

  Ended swapped = run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                       PELMORA_UPDATE_PROBE, "swap", (shared / "bundles").string(),
                       "https://h/new.AppImage", (shared / "verified").string()},
                      tmp_.path() / "swap.out");
  ASSERT_TRUE(swapped.exited_ok()) << swapped.output;
  EXPECT_TRUE(read_bytes(exe) == tagged("new"));
  struct stat old {};
  ASSERT_EQ(::stat(shell_sibling(exe, "old").c_str(), &old), 0);
  EXPECT_EQ(old.st_ino, before.st_ino);
  EXPECT_EQ(old.st_uid, 0u);
  EXPECT_FALSE(fs::exists(shell_sibling(exe, "new")));
  EXPECT_EQ(read_bytes(shared / "bundles" / kShellPending), "swapped\nhttps://h/new.AppImage");
}
}  // namespace
}  // namespace update
