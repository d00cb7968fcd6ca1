/*
 * Tests the executable self-update: the ELF machine check, the list of addresses that failed to
 * start, the start-up settlement driven by the pending marker, the swap that keeps the previous
 * executable as its ".old" sibling, and replace_shell, which downloads, checks signature and
 * machine, swaps and asks for a restart. APPIMAGE names the executable, and a bundles directory
 * holds kShellPending and kShellFailed. A swap writes "swapped", the next start turns it into
 * "started", and a start that finds "started" puts the previous file back and refuses the address.
 * Downloads use the shared HTTPS fixture, whose path options before "/-/" choose faults.
 */
#include "update/shell_update.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "https_fixture.hpp"
#include "support/temp_dir.hpp"
#include "update/shell_files.hpp"

namespace update {
namespace {
namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using update_test::HttpsServer;
using update_test::read_bytes;
using update_test::write_bytes;

// settle_shell_at looks for its markers under the data home, then this id, then "bundles", as the
// settlement table builds them.
constexpr std::string_view kId = "io.pelmora.sh";

// A minimal header that passes the machine check, followed by `tail`.
std::string elf(std::string_view tail, uint16_t machine = 62) {
  std::string bytes =
      "\x7f"
      "ELF";
  // Only the 4-byte magic and the machine field at offsets 18 and 19 matter, so the bytes between
  // are zero; the field is stored little-endian, so 62, the ELF value for x86-64, gives 0x3e then
  // 0x00, and the header is 20 bytes before `tail`.
  bytes.resize(18, '\0');
  bytes += static_cast<char>(machine & 0xff);
  bytes += static_cast<char>(machine >> 8);
  return bytes + std::string(tail);
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  // Gives the permission bits, setuid, setgid and sticky included, or 0 when stat fails, so a
  // missing file never compares equal to 0755.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  // 0 stands for no file, so an inode comparison also fails when the file is missing.
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(ShellMachineCheck, LooksAtTheMagicAndTheMachineFieldOnly) {
  struct Case {
    const char* name;
    std::string bytes;
    bool passes;
  };
  // 19 bytes cut the machine field short; 62 << 8 stores 0x00 then 0x3e, which reads little-endian
  // as 15872, not 62; 183 is the ELF value for ARM64.
  const Case cases[] = {
      {"20 bytes for x86-64", elf(""), true},
      {"a whole file for x86-64", elf(std::string(1000, 'x')), true},
      {"19 bytes", elf("").substr(0, 19), false},
      {"ARM64", elf("rest", 183), false},
      {"machine field read little-endian", elf("", 62 << 8), false},
      {"not ELF",
       "\x7f"
       "ELG" +
           elf("").substr(4),
       false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_for_this_machine(c.bytes), c.passes) << c.name;
}

TEST(ShellFailedList, MatchesWholeLinesOnly) {
  TempDir tmp;
  const fs::path bundles = tmp.path();
  const std::string url = "https://h/a.AppImage";
  struct Case {
    const char* name;
    std::optional<std::string> list;
    bool listed;
  };
  // A line matches only if it equals the address once a carriage return directly before its line
  // feed is dropped; a file that is not UTF-8 matches nothing, and with no bundles directory
  // nothing is listed.
  const Case cases[] = {
      {"no list", std::nullopt, false},
      {"line feeds", "https://h/x\n" + url + "\n", true},
      {"carriage returns before line feeds", "https://h/x\r\n" + url + "\r\n", true},
      {"last line without line feed", url, true},
      {"a longer address", url + "2\n", false},
      {"a carriage return not before a line feed stays", url + "\r", false},
      {"not UTF-8", url + "\n\xff\n", false},
  };
  for (const auto& c : cases) {
    // The list is removed before each row so no row sees another row's file.
    fs::remove(bundles / kShellFailed);
    if (c.list) write_bytes(bundles / kShellFailed, *c.list);
    EXPECT_EQ(failed_before(bundles, url), c.listed) << c.name;
  }
  EXPECT_FALSE(failed_before(std::nullopt, url));
}

// The start-up settlement: one row per marker and environment it can meet.
TEST(ShellSettlement, Table) {
  // Without a data directory, or without a file named by APPIMAGE, settlement changes nothing on
  // disk: leftovers and the marker stay.
  enum class Env { Normal, NoDataDir, NoAppImage, AppImageIsDirectory };
  struct Case {
    const char* name;
    std::optional<std::string> marker;
    std::optional<std::string> failed;
    bool with_siblings;  // ".old" (the previous file), ".bad" and ".new"; else ".old" only
    bool with_old;
    Env env;
    // Afterwards:
    std::optional<std::string> marker_after;
    std::optional<std::string> failed_after;
    bool restored;  // previous file back, running one set aside as ".bad", restart asked
    std::vector<std::string> siblings_after;
  };
  const std::string u = "https://h/new.AppImage";
  // Only a first line of exactly "swapped" turns into "started" and stays; any other first line,
  // "swapped\r" included, counts as a start that never confirmed. The marker then goes, and
  // everything after its first line feed, further line feeds too, is appended to the failed list
  // with a final line feed, unless it is empty. A list that is not UTF-8 is replaced. The previous
  // file comes back only when ".old" exists.
  const Case cases[] = {
      {"no marker: leftovers go",
       std::nullopt,
       std::nullopt,
       true,
       true,
       Env::Normal,
       std::nullopt,
       std::nullopt,
       false,
       {}},
      {"marker not UTF-8: leftovers go, marker stays",
       "started\n\xff",
       std::nullopt,
       true,
       true,
       Env::Normal,
       "started\n\xff",
       std::nullopt,
       false,
       {}},
      {"swapped becomes started",
       "swapped\n" + u,
       std::nullopt,
       false,
       true,
       Env::Normal,
       "started\n" + u,
       std::nullopt,
       false,
       {"old"}},
      {"swapped without line feed",
       "swapped",
       std::nullopt,
       false,
       true,
       Env::Normal,
       "started\n",
       std::nullopt,
       false,
       {"old"}},
      {"started with old: restored and refused",
       "started\n" + u,
       "https://h/1\n",
       false,
       true,
       Env::Normal,
       std::nullopt,
       "https://h/1\n" + u + "\n",
       true,
       {"bad"}},
      {"started without old: refused, kept",
       "started\n" + u,
       std::nullopt,
       false,
       false,
       Env::Normal,
       std::nullopt,
       u + "\n",
       false,
       {}},
      {"swapped and carriage return counts as started",
       "swapped\r\n" + u,
       std::nullopt,
       false,
       true,
       Env::Normal,
       std::nullopt,
       u + "\n",
       true,
       {"bad"}},
      {"started without address: nothing refused",
       "started\n",
       std::nullopt,
       false,
       true,
       Env::Normal,
       std::nullopt,
       std::nullopt,
       true,
       {"bad"}},
      {"started without line feed",
       "started",
       std::nullopt,
       false,
       true,
       Env::Normal,
       std::nullopt,
       std::nullopt,
       true,
       {"bad"}},
      {"address keeps its further line feeds",
       "other\na\nb",
       std::nullopt,
       false,
       false,
       Env::Normal,
       std::nullopt,
       "a\nb\n",
       false,
       {}},
      {"a list that is not UTF-8 counts as empty",
       "started\n" + u,
       "\xff\n",
       false,
       false,
       Env::Normal,
       std::nullopt,
       u + "\n",
       false,
       {}},
      {"no local data directory",
       "started\n" + u,
       std::nullopt,
       true,
       true,
       Env::NoDataDir,
       "started\n" + u,
       std::nullopt,
       false,
       {"bad", "new", "old"}},
      {"no APPIMAGE",
       "started\n" + u,
       std::nullopt,
       true,
       true,
       Env::NoAppImage,
       "started\n" + u,
       std::nullopt,
       false,
       {"bad", "new", "old"}},
      {"APPIMAGE names a directory",
       std::nullopt,
       std::nullopt,
       true,
       true,
       Env::AppImageIsDirectory,
       std::nullopt,
       std::nullopt,
       false,
       {"bad", "new", "old"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    ScopedEnv env;
    const fs::path bundles = tmp.path() / "data" / kId / "bundles";
    const fs::path exe = tmp.path() / "app" / "Game.AppImage";
    // Each file holds its own short text, so "previous" at the executable's path and "running" in
    // ".bad" show a restore.
    write_bytes(exe, "running");
    if (c.with_old) write_bytes(shell_sibling(exe, "old"), "previous");
    if (c.with_siblings) {
      write_bytes(shell_sibling(exe, "bad"), "bad");
      write_bytes(shell_sibling(exe, "new"), "partial");
    }
    if (c.marker) write_bytes(bundles / kShellPending, *c.marker);
    if (c.failed) write_bytes(bundles / kShellFailed, *c.failed);
    env.set("XDG_DATA_HOME", (tmp.path() / "data").string());
    env.set("APPIMAGE", exe.string());
    // XDG_DATA_HOME falls back to $HOME/.local/share, so both are unset to leave no data
    // directory.
    if (c.env == Env::NoDataDir) {
      env.set("XDG_DATA_HOME", std::nullopt);
      env.set("HOME", std::nullopt);
    }
    if (c.env == Env::NoAppImage) env.set("APPIMAGE", std::nullopt);
    // APPIMAGE then names an existing directory, which does not count as an executable file.
    if (c.env == Env::AppImageIsDirectory) env.set("APPIMAGE", exe.parent_path().string());

    // With no marker, or one that is not UTF-8, all three leftovers, ".old" included, are removed
    // and an unreadable marker stays; after "swapped" the ".old" file is kept for a later restore.
    const auto restart = settle_shell_at(kId);

    EXPECT_EQ(restart.has_value(), c.restored);
    // The restart, when asked for, names the executable's path, which now holds the previous file.
    EXPECT_EQ(restart.value_or(""), c.restored ? exe : fs::path());
    EXPECT_EQ(read_bytes(exe), c.restored ? "previous" : "running");
    if (c.restored) {
      EXPECT_EQ(read_bytes(shell_sibling(exe, "bad")), "running");
    }
    EXPECT_EQ(fs::exists(bundles / kShellPending), c.marker_after.has_value());
    EXPECT_EQ(read_bytes(bundles / kShellPending), c.marker_after.value_or(""));
    // The failed list exists afterwards when it existed before or the settlement appended to it.
    EXPECT_EQ(fs::exists(bundles / kShellFailed), c.failed_after.has_value() || c.failed);
    EXPECT_EQ(read_bytes(bundles / kShellFailed), c.failed_after.value_or(c.failed.value_or("")));
    std::vector<std::string> siblings;
    for (const char* s : {"bad", "new", "old"})
      if (fs::exists(shell_sibling(exe, s))) siblings.push_back(s);
    EXPECT_EQ(siblings, c.siblings_after);
    // No temporary marker file is left, whichever path the settlement took.
    EXPECT_FALSE(fs::exists(bundles / "shell-pending.tmp"));
  }
}

// An address refused at start-up goes on a line of its own, also after a last line that lacks
// its line feed: both are refused afterwards.
TEST(ShellSettlement, RefusedAddressStartsALineOfItsOwn) {
  TempDir tmp;
  const fs::path bundles = tmp.path() / "bundles";
  const fs::path exe = tmp.path() / "app" / "Game.AppImage";
  write_bytes(exe, "running");
  write_bytes(bundles / kShellFailed, "https://h/1");
  write_bytes(bundles / kShellPending, "started\nhttps://h/2");
  // settle_shell_in takes the bundles directory and executable directly rather than from the
  // environment; with no ".old" nothing is restored and no restart is asked, only the address is
  // refused.
  EXPECT_FALSE(settle_shell_in(bundles, exe));
  EXPECT_EQ(read_bytes(bundles / kShellFailed), "https://h/1\nhttps://h/2\n");
  EXPECT_TRUE(failed_before(bundles, "https://h/1"));
  EXPECT_TRUE(failed_before(bundles, "https://h/2"));
}

// Each test starts from a runnable executable with a valid x86-64 header plus "previous", named by
// APPIMAGE; the bundles directory is not made, so tests can see whether a swap creates it.
class ShellSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = tmp_.path() / "app" / "Game.AppImage";
    write_bytes(exe_, elf("previous"));
    fs::permissions(exe_, fs::perms(0755));
    env_.set("APPIMAGE", exe_.string());
  }
  fs::path bundles() const { return tmp_.path() / "bundles"; }
  fs::path sibling(std::string_view suffix) const { return shell_sibling(exe_, suffix); }

  TempDir tmp_;
  ScopedEnv env_;
  fs::path exe_;
};

TEST_F(ShellSwap, KeepsThePreviousFileAndMarksTheSwap) {
  // The inode shows that ".old" is the same file that ran, not a copy of it.
  const ino_t previous = inode_of(exe_);
  // A stale ".old" must give way to the running file.
  write_bytes(sibling("old"), "left over");
  auto swapped = swap_shell(elf("next"), bundles(), "https://h/next");
  ASSERT_TRUE(swapped) << swapped.error();
  EXPECT_EQ(*swapped, exe_);
  EXPECT_EQ(read_bytes(exe_), elf("next"));
  EXPECT_EQ(mode_of(exe_), 0755u);
  EXPECT_EQ(read_bytes(sibling("old")), elf("previous"));
  EXPECT_EQ(inode_of(sibling("old")), previous);
  EXPECT_FALSE(fs::exists(sibling("new")));
  // The marker is "swapped", a line feed and the address, with no line feed at the end.
  EXPECT_EQ(read_bytes(bundles() / kShellPending), "swapped\nhttps://h/next");
}

TEST_F(ShellSwap, StagingIsRunnableWhateverTheUmask) {
  // Under umask 0077 a file made with default permissions loses all group and other bits, so 0755
  // shows the staged mode is set regardless of the umask.
  const mode_t before = ::umask(0077);
  auto staged = stage_shell(elf(""), sibling("new"));
  ::umask(before);
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(mode_of(sibling("new")), 0755u);
  EXPECT_EQ(read_bytes(sibling("new")), elf(""));
}

TEST_F(ShellSwap, ForeignMachineRemovesAStaleNewFileAndChangesNothingElse) {
  // The machine check comes first: the stale ".new" is removed, but no ".old", marker or bundles
  // directory appears.
  write_bytes(sibling("new"), "stale");
  auto swapped = swap_shell(elf("arm", 183), bundles(), "https://h/arm");
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error(), "the new executable is not for this machine");
  EXPECT_FALSE(fs::exists(sibling("new")));
  EXPECT_FALSE(fs::exists(sibling("old")));
  EXPECT_EQ(read_bytes(exe_), elf("previous"));
  EXPECT_FALSE(fs::exists(bundles()));
}

TEST_F(ShellSwap, UnrecordableSwapPutsThePreviousFileBack) {
  // A regular file at the bundles path makes the marker unwritable, so recording fails and the
  // previous file must be back in place.
  write_bytes(bundles(), "a file where the directory should be");
  auto swapped = swap_shell(elf("next"), bundles(), "https://h/next");
  ASSERT_FALSE(swapped);
  EXPECT_TRUE(swapped.error().starts_with("record the executable swap: ")) << swapped.error();
  EXPECT_EQ(read_bytes(exe_), elf("previous"));
  EXPECT_FALSE(fs::exists(sibling("old")));
  EXPECT_FALSE(fs::exists(sibling("new")));
}

// A failing file step names itself in the reply, and the executable's path holds the previous
// file again. The faults hold for root too: a name one suffix too long, a file size limit, and
// another program removing a file between two steps.
TEST_F(ShellSwap, FailingFileStepsNameThemselvesAndPutThePreviousFileBack) {
  struct Case {
    const char* name;
    std::string file_name;  // of the executable
    const char* at;         // the step after which `fault` runs; "" before the swap starts
    std::function<void(const fs::path& exe)> fault;
    std::string error;       // the reply's beginning
    bool previous_in_place;  // false where the fault removed it
    std::vector<std::string> siblings_after;
  };
  // A name that overflows only with a sibling suffix fails the first write; a 10-byte size limit
  // cuts the write and leaves ".new" behind; removals between steps make the next step fail.
  const Case cases[] = {
      {"the new file's name is too long",
       std::string(252, 'g'),
       "",
       [](const fs::path&) {},
       "write new executable: ",
       true,
       {}},
      {"the file size limit ends the write",
       "Game.AppImage",
       "",
       [](const fs::path&) {
         // The soft limit is 10 bytes and the hard limit unlimited; the saved limit is set back
         // after each call.
         const rlimit small{10, RLIM_INFINITY};
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       "write new executable: ",
       true,
       {"new"}},
      {"the new file goes before it is made runnable",
       "Game.AppImage",
       "written",
       [](const fs::path& exe) { fs::remove(shell_sibling(exe, "new")); },
       "make new executable runnable: ",
       true,
       {}},
      {"the executable goes before it is moved aside",
       "Game.AppImage",
       "staged",
       [](const fs::path& exe) { fs::remove(exe); },
       "move running executable aside: ",
       false,
       {}},
      {"the new file goes before it is put in place",
       "Game.AppImage",
       "kept",
       [](const fs::path& exe) { fs::remove(shell_sibling(exe, "new")); },
       "put new executable in place: ",
       true,
       {}},
  };
  // Writing past the size limit fails with EFBIG instead of ending the process.
  rlimit size_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &size_limit), 0);
  const auto on_too_large = std::signal(SIGXFSZ, SIG_IGN);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own numbered directory, so one row's leftover siblings never show up in
    // the next.
    const fs::path exe = tmp_.path() / std::to_string(++n) / c.file_name;
    write_bytes(exe, elf("previous"));
    env_.set("APPIMAGE", exe.string());
    // An empty `at`, tested by its first byte, means the fault runs before swap_shell is called.
    if (!*c.at) c.fault(exe);
    // The fourth argument is called with the name of each finished step; the fault runs when that
    // name matches the row's `at`.
    auto swapped = swap_shell(elf(update_test::pattern(1000)), bundles(), "https://h/next",
                              [&](std::string_view step) {
                                if (step == c.at) c.fault(exe);
                              });
    ::setrlimit(RLIMIT_FSIZE, &size_limit);

    ASSERT_FALSE(swapped);
    EXPECT_TRUE(swapped.error().starts_with(c.error)) << swapped.error();
    // The reply carries detail after the step's name.
    EXPECT_GT(swapped.error().size(), c.error.size());
    EXPECT_EQ(fs::exists(exe), c.previous_in_place);
    EXPECT_EQ(read_bytes(exe), c.previous_in_place ? elf("previous") : "");
    std::vector<std::string> siblings;
    for (const char* s : {"bad", "new", "old"}) {
      // stat is used instead of fs::exists because, in the row whose sibling names are too long,
      // lookup fails with an error other than not-found, for which fs::exists would throw.
      struct stat st {};
      if (::stat(shell_sibling(exe, s).c_str(), &st) == 0) siblings.push_back(s);
    }
    EXPECT_EQ(siblings, c.siblings_after);
    EXPECT_FALSE(fs::exists(bundles() / kShellPending));
  }
  // Restore the SIGXFSZ handling that was in place before the test.
  std::signal(SIGXFSZ, on_too_large);
}

TEST_F(ShellSwap, NoExecutableFileToReplace) {
  // Unset, a directory and a missing path all count as no executable, and the file stays
  // unchanged.
  for (const std::optional<std::string>& image :
       {std::optional<std::string>(), std::optional<std::string>(exe_.parent_path().string()),
        std::optional<std::string>((tmp_.path() / "gone").string())}) {
    env_.set("APPIMAGE", image);
    auto swapped = swap_shell(elf("next"), bundles(), "https://h/next");
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error(), "this build has no executable file to replace");
  }
  EXPECT_EQ(read_bytes(exe_), elf("previous"));
}

// The whole command against the loopback server, short of the restart.
class ShellReplace : public ShellSwap {
 protected:
  void SetUp() override {
    ShellSwap::SetUp();
    // Files are served under "su/" plus the test name, so requests() counts only this test's
    // requests in the shared log.
    base_ = "su/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // Serves `bytes` and gives the address and a signature of them.
  std::pair<std::string, std::string> publish(const std::string& name, const std::string& bytes) {
    write_bytes(HttpsServer::shared().root() / base_ / name, bytes);
    return {HttpsServer::shared().url(base_ + "/" + name), update_test::minisign_signature(bytes)};
  }
  std::string url(const std::string& options, const std::string& name) const {
    return HttpsServer::shared().url(options + "/-/" + base_ + "/" + name);
  }
  // Comparing the count before and after a call shows whether that call reached the server.
  size_t requests() const {
    size_t n = 0;
    for (const auto& row : HttpsServer::shared().log())
      if (row[0].get<std::string>().find(base_ + "/") != std::string::npos) ++n;
    return n;
  }
  // Options that check the executable with the test key.
  static ShellOptions test_key_options() {
    ShellOptions o;
    o.public_key = update_test::test_public_key();
    return o;
  }
  Result<fs::path> replace(const std::string& address, const std::string& signature,
                           ShellOptions options = test_key_options()) {
    return replace_shell(
        bundles(), address, signature,
        [this](uint64_t r, uint64_t t) {
          std::lock_guard lock(mutex_);
          events_.push_back({r, t});
        },
        options);
  }

  std::string base_;
  std::mutex mutex_;
  std::vector<std::pair<uint64_t, uint64_t>> events_;
};

// The restart hook receives the executable's path; events run from 0 to 300020 bytes, 300000
// pattern bytes plus the 20-byte header.
TEST_F(ShellReplace, SwapsInTheSignedExecutableThenRestartsIt) {
  const std::string next = elf(update_test::pattern(300'000, 3));
  auto [address, signature] = publish("next.AppImage", next);
  std::optional<fs::path> restarted;
  ShellOptions options = test_key_options();
  options.restart = [&](const fs::path& exe) { restarted = exe; };
  auto replaced = replace(address, signature, options);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(restarted, exe_);
  EXPECT_EQ(read_bytes(exe_), next);
  EXPECT_EQ(read_bytes(sibling("old")), elf("previous"));
  EXPECT_EQ(read_bytes(bundles() / kShellPending), "swapped\n" + address);
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_.front(), std::make_pair(uint64_t{0}, uint64_t{next.size()}));
  EXPECT_EQ(events_.back(), std::make_pair(uint64_t{next.size()}, uint64_t{next.size()}));
}

TEST_F(ShellReplace, RefusalsLeaveEveryFileAsItWas) {
  const std::string next = elf("next");
  auto [address, signature] = publish("next.AppImage", next);
  auto [arm, arm_signature] = publish("arm.AppImage", elf("arm", 183));
  // The listed address is plain http yet gets the failed-before refusal, so the list is checked
  // before the scheme; the list uses carriage returns before line feeds.
  const std::string listed = "http://h/listed.AppImage";
  write_bytes(bundles() / kShellFailed, "https://h/other\r\n" + listed + "\r\n");
  struct Case {
    const char* name;
    std::optional<std::string> appimage;
    std::string url;
    std::string signature;
    std::string error;  // a prefix of the reply
    bool requested;
  };
  // Refusals for APPIMAGE, the failed list and the scheme send no request. A body cut after 10
  // bytes is not a download error: it reaches the signature check and fails there.
  const Case cases[] = {
      {"no APPIMAGE", std::nullopt, address, signature,
       "this build does not replace its own executable", false},
      {"APPIMAGE names a directory", exe_.parent_path().string(), address, signature,
       "this build does not replace its own executable", false},
      {"listed as failed, checked before the scheme", exe_.string(), listed, signature,
       "this executable failed to start before; not installing it again", false},
      {"not https", exe_.string(), "http://127.0.0.1/x", signature, "update URL must be https",
       false},
      {"not found", exe_.string(), url("status=404", "next.AppImage"), signature,
       "download failed: HTTP status 404", true},
      {"connection reset in the body", exe_.string(), url("reset=10", "next.AppImage"), signature,
       "download interrupted: ", true},
      {"body stalls", exe_.string(), url("stall=5", "next.AppImage"), signature,
       "download interrupted: ", true},
      {"body shorter than announced goes to the signature check", exe_.string(),
       url("cut=10", "next.AppImage"), signature, "signature does not match", true},
      {"another file's signature", exe_.string(), address, arm_signature,
       "signature does not match", true},
      {"signed for another machine", exe_.string(), arm, arm_signature,
       "the new executable is not for this machine", true},
  };
  ShellOptions stall_after_a_second = test_key_options();
  // The one-second stall limit lets the stalling row end as an interrupted download.
  stall_after_a_second.limits.stall = std::chrono::seconds(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_.set("APPIMAGE", c.appimage);
    const size_t before = requests();
    auto replaced = replace(c.url, c.signature, stall_after_a_second);
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().starts_with(c.error)) << replaced.error();
    EXPECT_EQ(requests() > before, c.requested);
    EXPECT_EQ(read_bytes(exe_), elf("previous"));
    // No refusal leaves a sibling or a marker behind.
    for (const char* s : {"new", "old", "bad"}) EXPECT_FALSE(fs::exists(sibling(s))) << s;
    EXPECT_FALSE(fs::exists(bundles() / kShellPending));
  }
}

TEST_F(ShellReplace, BodyShorterThanAnnouncedIsInstalledWhenItsBytesAreSigned) {
  const std::string next = elf(update_test::pattern(100'000, 8));
  // The server announces 150020 bytes, but the cut ends the body after the 100020 signed ones;
  // those are installed, and the events keep the announced total.
  const std::string served = next + std::string(50'000, 'x');
  publish("next.AppImage", served);
  ShellOptions options = test_key_options();
  options.restart = [](const fs::path&) {};
  auto replaced = replace(url("cut=" + std::to_string(next.size()), "next.AppImage"),
                          update_test::minisign_signature(next), options);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(read_bytes(exe_), next);
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_.front(), std::make_pair(uint64_t{0}, uint64_t{served.size()}));
  EXPECT_EQ(events_.back(), std::make_pair(uint64_t{next.size()}, uint64_t{served.size()}));
}

TEST_F(ShellReplace, AnnouncedOversizeFailsBeforeAnyEvent) {
  auto [address, signature] = publish("next.AppImage", elf("next"));
  // The announced size alone causes the refusal, before the sink is called even once.
  auto replaced = replace(url("announce=314572800", "next.AppImage"), signature);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), "download is larger than allowed");
  EXPECT_TRUE(events_.empty());
}

TEST_F(ShellReplace, WithoutAnnouncedLengthOnlyTheLastEventHasATotal) {
  const std::string next = elf(update_test::pattern(200'000, 4));
  auto [address, signature] = publish("next.AppImage", next);
  ShellOptions options = test_key_options();
  // Without throttling many events arrive; totals stay 0 until the last one gives the final size.
  options.event_interval = std::chrono::milliseconds(0);
  auto replaced = replace(url("nolength/trickle=1:20000", "next.AppImage"), signature, options);
  ASSERT_TRUE(replaced) << replaced.error();
  ASSERT_GE(events_.size(), 3u);
  for (size_t i = 0; i + 1 < events_.size(); ++i) EXPECT_EQ(events_[i].second, 0u) << i;
  EXPECT_EQ(events_.back(), std::make_pair(uint64_t{next.size()}, uint64_t{next.size()}));
}

TEST_F(ShellReplace, EventsAreThrottledWhileTheBodyArrives) {
  const std::string next = elf(update_test::pattern(64'000, 5));
  auto [address, signature] = publish("next.AppImage", next);
  // About 1000 small chunks, a millisecond apart.
  const auto start = std::chrono::steady_clock::now();
  auto replaced = replace(url("trickle=1:64", "next.AppImage"), signature);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(replaced) << replaced.error();
  // The first and the last event, and at most one per 80 ms in between.
  ASSERT_GE(events_.size(), 2u);
  // For example, 1.2 s of download allows at most 15 events between the first and the last;
  // received counts never go back.
  EXPECT_LE(events_.size() - 2, static_cast<size_t>(elapsed / std::chrono::milliseconds(80)));
  for (size_t i = 1; i < events_.size(); ++i) EXPECT_LE(events_[i - 1].first, events_[i].first);
}

// What the progress sink throws while the body arrives fails the command with its text, and no
// file is touched.
TEST_F(ShellReplace, ThrowingSinkFailsWithItsTextAndChangesNoFile) {
  auto [address, signature] = publish("next.AppImage", elf(update_test::pattern(100'000, 9)));
  const std::pair<std::function<void()>, std::string> throws[] = {
      {[] { throw std::bad_alloc(); }, "out of memory"},
      {[] { throw std::runtime_error("the page is gone"); }, "the page is gone"},
  };
  // These options lack the test key, yet the sink's text is the expected error, so the failure
  // comes before any signature check.
  ShellOptions options;
  options.event_interval = std::chrono::milliseconds(0);
  for (const auto& [raise, error] : throws) {
    SCOPED_TRACE(error);
    auto replaced = replace_shell(
        bundles(), address, signature,
        [&raise](uint64_t received, uint64_t) {
          // Throwing only after bytes arrive puts the failure in the middle of the body.
          if (received > 0) raise();
        },
        options);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), error);
    EXPECT_EQ(read_bytes(exe_), elf("previous"));
    for (const char* s : {"new", "old", "bad"}) EXPECT_FALSE(fs::exists(sibling(s))) << s;
    EXPECT_FALSE(fs::exists(bundles() / kShellPending));
  }
}

TEST_F(ShellReplace, ExecutableGoneAfterTheDownload) {
  auto [address, signature] = publish("next.AppImage", elf("next"));
  auto replaced = replace_shell(
      bundles(), address, signature,
      [&](uint64_t received, uint64_t) {
        // The executable goes at the first event, before the body arrives, so the download
        // succeeds but the swap finds nothing to replace, and no ".new" may be left.
        if (received == 0) fs::remove(exe_);
      },
      test_key_options());
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), "this build has no executable file to replace");
  EXPECT_FALSE(fs::exists(sibling("new")));
}

TEST_F(ShellReplace, OneSwapAtATime) {
  auto [first, first_signature] = publish("first.AppImage", elf(update_test::pattern(8000, 6)));
  auto [second, second_signature] = publish("second.AppImage", elf(update_test::pattern(8000, 7)));
  std::vector<std::string> order;
  std::mutex order_mutex;
  // Two commands replace the same executable at once; each records its name at every event.
  auto run = [&](std::string address, std::string signature, std::string name) {
    auto replaced = replace_shell(
        bundles(), address, signature,
        [&, name](uint64_t, uint64_t) {
          std::lock_guard lock(order_mutex);
          order.push_back(name);
        },
        test_key_options());
    EXPECT_TRUE(replaced) << replaced.error();
  };
  std::thread a(run, url("trickle=20:1000", "first.AppImage"), first_signature, "a");
  std::thread b(run, url("trickle=20:1000", "second.AppImage"), second_signature, "b");
  a.join();
  b.join();
  // Each swap's events come in one run: the second starts after the first has ended.
  ASSERT_FALSE(order.empty());
  size_t changes = 0;
  // Exactly one change in the order means all events of one command came before the other's.
  for (size_t i = 1; i < order.size(); ++i) changes += order[i] != order[i - 1];
  EXPECT_EQ(changes, 1u);
  // The second swap keeps the first one's executable as ".old", so ".old" must hold the file of
  // whichever command ran first.
  const std::string first_in = order.front() == "a" ? "first.AppImage" : "second.AppImage";
  EXPECT_TRUE(read_bytes(sibling("old")) ==
              read_bytes(HttpsServer::shared().root() / base_ / first_in));
}
}  // namespace
}  // namespace update
