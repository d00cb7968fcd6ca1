/*
 * Checks common::read_file against a table of files made in a temporary directory. It must return
 * the exact bytes, including embedded NULs and an empty result. On failure its error text must
 * equal strerror of the expected errno.
 */
#include "common/atomic_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

TEST(ReadFile, GivesTheBytesOrTheSystemsReason) {
  test_support::TempDir tmp;
  const std::string large(200'000, 'x');  // more than one read
  test_support::write_text(tmp.path() / "plain", std::string("a\0b\n", 4));
  test_support::write_text(tmp.path() / "empty", "");
  test_support::write_text(tmp.path() / "large", large);
  fs::create_directory(tmp.path() / "dir");
  struct Case {
    const char* name;
    fs::path path;
    std::optional<std::string> bytes;  // none: fails with `error`
    int error;
  };
  const Case cases[] = {
      {"normal file", tmp.path() / "plain", std::string("a\0b\n", 4), 0},
      {"empty file", tmp.path() / "empty", "", 0},
      {"large file", tmp.path() / "large", large, 0},
      {"directory", tmp.path() / "dir", std::nullopt, EISDIR},
      {"missing file", tmp.path() / "none", std::nullopt, ENOENT},
      // Opens, then its first read fails: nothing is mapped at address 0.
      {"read fails", "/proc/self/mem", std::nullopt, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = common::read_file(c.path);
    if (c.bytes) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.bytes);
    } else {
      // got->size() is evaluated only when the assertion fails, that is, when got unexpectedly
      // holds bytes.
      ASSERT_FALSE(got) << "read " << got->size() << " bytes";
      // Compared as text, so the expected message is whatever the platform's strerror gives.
      EXPECT_EQ(got.error(), std::strerror(c.error));
    }
  }
}
}  // namespace
