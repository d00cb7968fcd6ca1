/*
 * Tests the update info reply and the ready step. A readdir override in this test program fails
 * chosen listing calls on one directory with EIO, which lets pruning be tested against read
 * errors. update_info reports shell and bundle state. pelmora_update_ready confirms a pending
 * start, prunes the store down to what is still needed and clears a finished shell swap.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <set>

#include "pelmora/build_config.hpp"
#include "support/temp_dir.hpp"
#include "update/updates.hpp"

namespace {
// Read failures injected into the listing of one directory, as a failing disk gives them.
struct ListingFaults {
  // Device and inode of the directory to fail; an inode of 0 disarms the override.
  std::atomic<dev_t> device{0};
  std::atomic<ino_t> inode{0};
  // Counts listing calls on that directory since the last fail_listing.
  std::atomic<int> calls{0};
  int fail_from = 0;  // the first listing call that fails, counting from 1
  int fail_to = 0;    // the last one
} g_faults;

// Arms the faults for dir, so that its listing calls numbered from through to, counting from 1,
// return null with errno EIO.
void fail_listing(const std::filesystem::path& dir, int from, int to) {
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  g_faults.calls = 0;
  g_faults.fail_from = from;
  g_faults.fail_to = to;
  g_faults.device = st.st_dev;
  g_faults.inode = st.st_ino;
}
}  // namespace

// Every listing in this test program goes through here.
extern "C" dirent* readdir(DIR* dir) {
  using Real = dirent* (*)(DIR*);
  // Looks up the next readdir in link order once, so calls that are not failed reach the C
  // library.
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "readdir"));
  struct stat st {};
  // The directory is recognised by fstat on its descriptor, matching device and inode, and only
  // then counted.
  if (g_faults.inode != 0 && ::fstat(::dirfd(dir), &st) == 0 && st.st_ino == g_faults.inode &&
      st.st_dev == g_faults.device) {
    // fail_listing(dir, 3, 3) fails just the third call, while 1 to 1 << 30 fails practically
    // every call.
    const int call = ++g_faults.calls;
    if (call >= g_faults.fail_from && call <= g_faults.fail_to) {
      errno = EIO;
      return nullptr;
    }
  }
  return real(dir);
}

namespace {
namespace fs = std::filesystem;
using test_support::read_text;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_text;
using update::Updates;

// An empty page map is enough for load_bundle to accept the bundle.
void make_bundle(const fs::path& dir) {
  write_text(dir / "index.html", "x");
  write_text(dir / "pelmora-csp.json", "{}");
}

TEST(UpdateInfo, ReplyHasSevenMembersInOrder) {
  TempDir tmp;
  ScopedEnv env;
  env.set("APPIMAGE", std::nullopt);
  Updates store = Updates::open_in(tmp.path() / "bundles");
  // With APPIMAGE unset the shell cannot be replaced, and a fresh store has a null bundleVersion
  // and counts the embedded game as installed; dump keeps the seven members in this order.
  EXPECT_EQ(update::update_info_json(update::update_info(store)).dump(),
            R"({"shellVersion":"0.8.27","fingerprint":")" +
                std::string(build_config::kFingerprint) +
                R"(","bundleVersion":null,"target":"linux-x86_64","canReplaceShell":false,)"
                R"("gameInstalled":true,"bundleTrial":true})");
}

TEST(UpdateInfo, GameInstalledAndVersionFollowTheStore) {
  TempDir tmp;
  ScopedEnv env;
  const fs::path dir = tmp.path() / "bundles";
  Updates store = Updates::open_in(dir);
  // With the embedded game off and no bundle served, nothing counts as installed.
  store.set_embedded_game(false);
  auto info = update::update_info(store);
  EXPECT_FALSE(info.game_installed);
  EXPECT_EQ(info.bundle_version, std::nullopt);

  make_bundle(dir / "4");
  store.change_pointer([](update::Pointer& p) { update::record_install(p, "4"); });
  // Serving a loaded bundle makes the game installed again, with the embedded game still off.
  store.serve(std::make_shared<const update::Bundle>(*update::load_bundle(dir / "4")));
  info = update::update_info(store);
  EXPECT_TRUE(info.game_installed);
  EXPECT_EQ(info.bundle_version, "4");

  // can_replace_shell needs APPIMAGE to name an existing file, so a missing path gives false.
  env.set("APPIMAGE", (tmp.path() / "missing").string());
  EXPECT_FALSE(update::update_info(store).can_replace_shell);
  write_text(tmp.path() / "Game.AppImage", "elf");
  env.set("APPIMAGE", (tmp.path() / "Game.AppImage").string());
  EXPECT_TRUE(update::update_info(store).can_replace_shell);
}

TEST(UpdateReady, PruneKeepsCurrentPreviousStoresAndInstalls) {
  const std::vector<std::string> versions{"3", "2"};
  const std::vector<std::string> installing{"5"};
  // The listed versions, .objects, .partial and each installing version with its .tmp name are
  // kept. Matching is exact, so a different case, a trailing space, or a .tmp for a version that
  // is not installing is pruned.
  const std::pair<std::string, bool> cases[] = {
      {"3", true},      {"2", true},         {".objects", true}, {".partial", true},
      {"5", true},      {"5.tmp", true},     {"1", false},       {"4", false},
      {"3.tmp", false}, {".Objects", false}, {"2 ", false},      {"\xef\xbf\xbd", false},
  };
  for (const auto& [name, kept] : cases)
    EXPECT_EQ(update::kept_by_prune(name, versions, installing), kept) << name;
}

TEST(UpdateReady, ConfirmsAndPrunesTheStore) {
  TempDir tmp;
  ScopedEnv env;
  env.set("APPIMAGE", std::nullopt);
  const fs::path dir = tmp.path() / "bundles";
  for (const char* v : {"1", "2", "3", "4"}) make_bundle(dir / v);
  write_text(dir / "state.json",
             R"({"current":"3","previous":"2","pending":true,"tried":false,"failed":["1"]})");
  // 7 is protected while its install is open, but 4.tmp is not, since 4 is not being installed.
  for (const char* d : {".objects", ".partial", "4.tmp", "7"}) fs::create_directories(dir / d);
  write_text(dir / "shell-failed", "u\n");
  write_text(dir / "stray-file", "");
  Updates store = Updates::open_in(dir);
  {
    // The block holds the install handle for 7 during the ready call, and leaving the block ends
    // the install.
    auto installing = store.begin_install("7");
    update::pelmora_update_ready(store);
  }
  // Pending true and tried false are confirmed into a plain record.
  EXPECT_EQ(read_text(dir / "state.json"),
            R"({"current":"3","previous":"2","pending":false,"tried":false,"failed":["1"]})");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename());
  // Versions 1 and 4 and 4.tmp are gone, while plain files such as shell-failed and stray-file
  // stay.
  EXPECT_EQ(left, (std::set<std::string>{".objects", ".partial", "2", "3", "7", "shell-failed",
                                         "state.json", "stray-file"}));

  // A second confirmation changes nothing but the finished install's directory.
  update::pelmora_update_ready(store);
  EXPECT_FALSE(fs::exists(dir / "7"));
  EXPECT_TRUE(fs::exists(dir / "2"));
}

TEST(UpdateReady, WithoutPreviousOnlyCurrentSurvives) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "bundles";
  // With no previous, 1 has nothing to protect it.
  for (const char* v : {"1", "3"}) make_bundle(dir / v);
  write_text(dir / "state.json", R"({"current":"3"})");
  Updates store = Updates::open_in(dir);
  update::pelmora_update_ready(store);
  EXPECT_TRUE(fs::exists(dir / "3"));
  EXPECT_FALSE(fs::exists(dir / "1"));
}

TEST(UpdateReady, PruningSkipsWhatCannotBeReadAndGoesOn) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "bundles";
  for (const char* v : {"1", "2", "3", "4", "5", "6"}) make_bundle(dir / v);
  write_text(dir / "state.json", R"({"current":"6"})");
  Updates store = Updates::open_in(dir);
  // Disarms the override on every exit, including a failed assertion, so later listings work
  // normally.
  struct Disarm {
    ~Disarm() { g_faults.inode = 0; }
  } disarm;
  // Only the third listing call fails; pruning skips past it and still removes every bundle but
  // the current.
  fail_listing(dir, 3, 3);
  update::pelmora_update_ready(store);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"6", "state.json"}));

  // A listing that fails for good ends the pruning instead of spinning.
  make_bundle(dir / "7");
  // From the first call every listing fails; pruning must stop rather than loop, so 7 is left in
  // place.
  fail_listing(dir, 1, 1 << 30);
  update::pelmora_update_ready(store);
  EXPECT_TRUE(fs::exists(dir / "7"));
}

TEST(UpdateReady, RemovesTheOldExecutableOnlyAfterASwap) {
  TempDir tmp;
  ScopedEnv env;
  const fs::path dir = tmp.path() / "bundles";
  const fs::path image = tmp.path() / "Game.AppImage";
  write_text(image, "new");
  // The .old path is a directory holding a file, so removing it must work recursively.
  write_text(tmp.path() / "Game.AppImage.old" / "inside", "old");
  env.set("APPIMAGE", image.string());
  Updates store = Updates::open_in(dir);

  // Without the shell-pending marker, Game.AppImage.old is left alone.
  update::pelmora_update_ready(store);  // no marker: the old executable stays
  EXPECT_TRUE(fs::exists(tmp.path() / "Game.AppImage.old"));

  // With the marker present, the ready step deletes both the marker and the old executable and
  // keeps the new image.
  write_text(dir / "shell-pending", "started\nhttps://x/y");
  update::pelmora_update_ready(store);
  EXPECT_FALSE(fs::exists(dir / "shell-pending"));
  EXPECT_FALSE(fs::exists(tmp.path() / "Game.AppImage.old"));
  EXPECT_TRUE(fs::exists(image));
}
}  // namespace
