/*
 * Tests the descriptor owner common::Fd and the file helpers built on it. Fd is checked for
 * closing exactly once through moves, move-assignment, release and an explicit close. write_all,
 * read_file and fsync_directory are checked for round trips and for passing the system's strerror
 * text as their error. The regular-only read must refuse a directory, a missing file and a FIFO
 * without blocking on the FIFO.
 */
#include "common/posix_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

// F_GETFD fails with -1 on a descriptor that is not open, so this tells whether a close really
// happened.
bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

int open_null() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Non-fatal: on failure the test goes on with -1, and the later checks fail instead.
  EXPECT_GE(fd, 0);
  return fd;
}

TEST(Fd, ClosesWhatItHoldsExactlyOnce) {
  const int first = open_null();
  {
    common::Fd fd(first);
    // The source must be left empty, so that leaving the scope closes first only once, through
    // moved.
    common::Fd moved(std::move(fd));
    EXPECT_FALSE(fd);
    EXPECT_EQ(moved.get(), first);
    EXPECT_TRUE(is_open(first));
  }
  EXPECT_FALSE(is_open(first)) << "closed when its last owner went away";

  const int kept = open_null();
  const int replaced = open_null();
  common::Fd target(replaced);
  // Move-assignment must close the descriptor target held before it takes the new one.
  target = common::Fd(kept);
  EXPECT_FALSE(is_open(replaced)) << "move-assignment closes the one it held";
  // release empties target, so the reset that follows has nothing to close and kept stays open.
  EXPECT_EQ(target.release(), kept);
  target.reset();
  EXPECT_TRUE(is_open(kept)) << "a released descriptor is the caller's";
  common::Fd closing(kept);
  EXPECT_TRUE(closing.close());
  EXPECT_FALSE(is_open(kept));
  EXPECT_FALSE(closing);
  // close on an empty Fd reports success.
  EXPECT_TRUE(closing.close()) << "nothing left to close is no failure";
}

TEST(WriteAll, WritesEveryByteOrTheSystemsReason) {
  test_support::TempDir tmp;
  const fs::path path = tmp.path() / "out";
  // 3 << 20 is 3,145,728 bytes. Each byte is i*7 % 251, so a chunk written twice, skipped or out
  // of order shows up as a mismatch.
  std::string data(3 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 % 251);
  {
    auto fd = common::open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_TRUE(fd) << fd.error();
    ASSERT_TRUE(common::write_all(fd->get(), data));
    // The close result is checked too, since an error reported only at close would otherwise go
    // unseen.
    ASSERT_TRUE(fd->close());
  }
  EXPECT_EQ(common::read_file(path).value(), data);

  auto read_only = common::open_file(path, O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(read_only);
  // Writing through a read-only descriptor fails with EBADF, and its strerror text is the error.
  auto refused = common::write_all(read_only->get(), "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::strerror(EBADF));
}

TEST(ReadFile, RegularOnlyRefusesAnythingElseBeforeReading) {
  test_support::TempDir tmp;
  test_support::write_text(tmp.path() / "plain", "bytes\n");
  fs::create_directory(tmp.path() / "dir");
  // No writer holds the pipe open: a reader that opened it blocking would wait for ever.
  ASSERT_EQ(::mkfifo((tmp.path() / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    fs::path path;
    std::optional<std::string> bytes;  // none: fails
    std::string error;
  };
  const Case cases[] = {
      {"regular file", tmp.path() / "plain", "bytes\n", ""},
      {"directory", tmp.path() / "dir", std::nullopt, std::strerror(EISDIR)},
      {"missing file", tmp.path() / "none", std::nullopt, std::strerror(ENOENT)},
      {"pipe", tmp.path() / "fifo", std::nullopt, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // regular_only refuses a pipe with its own message, while a directory and a missing file
    // report the system's reason. Reaching the pipe case at all shows the FIFO was never opened
    // blocking.
    auto got = common::read_file(c.path, common::FileKinds::regular_only);
    if (c.bytes) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.bytes);
    } else {
      // got->size() is read only when the assertion fails, which is when got holds a value.
      ASSERT_FALSE(got) << "read " << got->size() << " bytes";
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// A regular file gives ENOTDIR and a missing path gives ENOENT, both as strerror text.
TEST(FsyncDirectory, FlushesADirectoryOrGivesTheSystemsReason) {
  test_support::TempDir tmp;
  test_support::write_text(tmp.path() / "plain", "x");
  EXPECT_TRUE(common::fsync_directory(tmp.path()));
  auto not_dir = common::fsync_directory(tmp.path() / "plain");
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error(), std::strerror(ENOTDIR));
  auto missing = common::fsync_directory(tmp.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::strerror(ENOENT));
}
}  // namespace
