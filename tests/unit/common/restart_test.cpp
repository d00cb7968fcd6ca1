// The restart waits for the old process to end, also where the kernel refuses close_range.
#include "common/restart.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <thread>

#include "support/case_name.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using test_support::PrintTo;
using test_support::TempDir;

// Answers ENOSYS to close_range, as kernels before 5.9 and some sandboxes do.
bool refuse_close_range() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool wait_for(const fs::path& path) {
  for (int i = 0; i < 200 && !fs::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return fs::exists(path);
}

struct Case {
  const char* name;
  bool close_range_refused;  // the restart runs where close_range is refused
};

class StartAfterExit : public testing::TestWithParam<Case> {};

TEST_P(StartAfterExit, NewProcessStartsOnlyOnceTheOldOneHasEnded) {
  TempDir dir;
  const fs::path started = dir.path() / "started";
  const fs::path exe = dir.path() / "new-shell";
  // Writes its parent's process id: never the old process's, which had ended.
  test_support::write_text(exe, "#!/bin/sh\necho $PPID > '" + started.string() + ".tmp' && mv '" +
                                    started.string() + ".tmp' '" + started.string() + "'\n");
  fs::permissions(exe, fs::perms::owner_all);

  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  const pid_t old_process = ::fork();
  ASSERT_GE(old_process, 0);
  if (old_process == 0) {
    // Its own group, so that a restart left waiting can be ended below; output elsewhere, so
    // that it never holds the test runner's pipes.
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(release[1]);
    if (GetParam().close_range_refused && !refuse_close_range()) ::_exit(2);
    if (!common::start_after_exit(exe.string())) ::_exit(3);
    char byte;
    (void)::read(release[0], &byte, 1);  // lives until the test lets it end
    ::_exit(0);
  }
  ::close(release[0]);

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(started)) << "started while the old process still ran";

  ::close(release[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(old_process, &status, 0), old_process);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(wait_for(started)) << "never started after the old process ended";
  EXPECT_NE(test_support::read_text(started), std::to_string(old_process) + "\n")
      << "started while the old process was still its parent";
  ::kill(-old_process, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(, StartAfterExit,
                         testing::Values(Case{"CloseRangeAvailable", false},
                                         Case{"CloseRangeRefused", true}),
                         test_support::CaseName());
}  // namespace
