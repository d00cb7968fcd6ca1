/*
 * Tests where the bundle store lives. local_data_dir uses XDG_DATA_HOME first, then HOME. When
 * both are unset, bundles_directory falls back to a per-user directory under TMPDIR, which it
 * refuses once that directory is writable by others or is a symbolic link. With no usable
 * directory, the opened store has no directory, serves nothing and saves without writing.
 */
#include "update/store_location.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "update/updates.hpp"

namespace {
namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using update::Updates;

TEST(LocalDataDir, FollowsXdgThenHome) {
  struct Case {
    const char* what;
    std::optional<std::string> xdg, home;
    std::optional<fs::path> dir;
  };
  // An empty XDG_DATA_HOME is taken as given, which yields a relative path, instead of falling
  // through to HOME.
  const Case cases[] = {
      {"xdg set", "/x/data", "/h", fs::path("/x/data/io.pelmora.sh")},
      {"xdg empty is relative", "", "/h", fs::path("io.pelmora.sh")},
      {"xdg unset", std::nullopt, "/h", fs::path("/h/.local/share/io.pelmora.sh")},
      {"both unset", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("XDG_DATA_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(update::local_data_dir("io.pelmora.sh"), c.dir) << c.what;
  }
}

TEST(LocalDataDir, WithoutOneTheStoreUsesAPrivateTemporaryDirectory) {
  TempDir tmp;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  env.set("TMPDIR", tmp.path().string());
  // The fallback name carries the effective user id, so users who share one TMPDIR get separate
  // directories, and the store creates the directory with mode 0700.
  const fs::path own = tmp.path() / ("pelmora-" + std::to_string(::geteuid()));
  EXPECT_EQ(update::bundles_directory("io.pelmora.sh"), own / "bundles");
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Another user's planted directory, or one others may write to, is never used.
  ::chmod(own.c_str(), 0777);
  // After chmod 0777 the directory is refused; replacing it with a symlink is refused as well.
  EXPECT_EQ(update::bundles_directory("io.pelmora.sh"), std::nullopt);
  fs::remove_all(own);
  fs::create_directories(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", own);
  EXPECT_EQ(update::bundles_directory("io.pelmora.sh"), std::nullopt);

  // Then the embedded game is served and nothing is written.
  Updates store = Updates::open("io.pelmora.sh");
  EXPECT_EQ(store.directory(), std::nullopt);
  EXPECT_EQ(store.served(), nullptr);
  // save must not follow the symlink and write into elsewhere.
  store.save();
  EXPECT_TRUE(fs::is_empty(tmp.path() / "elsewhere"));
}
}  // namespace
