#include "shell/fatal.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

// Two threads fail at once: the second one waits while the first one's report goes out.
TEST(FatalDeathTest, ASecondFatalErrorWaitsForTheFirstOnesReport) {
  test_support::TempDir dir;
  const fs::path reported = dir.path() / "reported";
  EXPECT_EXIT(
      {
        int lines[2];
        if (::pipe(lines) != 0 || ::dup2(lines[1], STDERR_FILENO) < 0) _exit(3);
        shell::set_fatal_hook([&](std::string_view) {
          std::thread([] { shell::fatal("second"); }).detach();
          // The report goes out once the second error was written.
          std::string seen;
          char c = 0;
          while (seen.find("second\n") == std::string::npos && ::read(lines[0], &c, 1) == 1)
            seen += c;
          test_support::write_text(reported, "sent");
        });
        shell::fatal("first");
      },
      testing::ExitedWithCode(101), "");
  EXPECT_EQ(test_support::read_text(reported), "sent");
}
}  // namespace
