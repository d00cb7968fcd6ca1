/*
 * Tests detection of live web-engine helper processes. It covers parsing /proc stat lines,
 * deciding whether one entry is a running child of a given parent, and a live scan against a
 * forked child.
 */
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "shell/helper_processes.hpp"

namespace {
// The name runs to the last closing parenthesis, so "a) b (c)" is kept whole and an empty name is
// allowed. A non-numeric pid or parent, a missing opening parenthesis, or a line ending before the
// parent field fails the parse.
TEST(HelperProcesses, ParsesStatLines) {
  struct Case {
    const char* line;
    std::optional<shell::ProcStat> stat;
  } cases[] = {
      {"42 (WebKitWebProces) S 7 42 42 0 -1", shell::ProcStat{42, "WebKitWebProces", 'S', 7}},
      {"9 (a) b (c)) Z 1 9", shell::ProcStat{9, "a) b (c)", 'Z', 1}},
      {"3 () R 2", shell::ProcStat{3, "", 'R', 2}},
      {"", std::nullopt},
      {"x (a) S 1 2", std::nullopt},
      {"4 (a) S", std::nullopt},
      {"4 (a) S x 2", std::nullopt},
      {"4 a) S 1 2", std::nullopt},
  };
  for (const auto& c : cases) {
    auto stat = shell::parse_proc_stat(c.line);
    ASSERT_EQ(stat.has_value(), c.stat.has_value()) << c.line;
    if (!stat) continue;
    EXPECT_EQ(stat->pid, c.stat->pid) << c.line;
    EXPECT_EQ(stat->name, c.stat->name) << c.line;
    EXPECT_EQ(stat->state, c.stat->state) << c.line;
    EXPECT_EQ(stat->parent, c.stat->parent) << c.line;
  }
}

// States S, R and D count, and zombie Z or dead X don't. A different parent pid disqualifies an
// entry, and a name like xdg-open doesn't count.
TEST(HelperProcesses, OnlyLiveWebEngineChildrenCount) {
  struct Case {
    shell::ProcStat stat;
    bool running;
  } cases[] = {
      {{10, "WebKitNetworkPr", 'S', 7}, true},  {{11, "WebKitWebProces", 'R', 7}, true},
      {{12, "WebKitGPUProces", 'D', 7}, true},  {{13, "WebKitNetworkPr", 'Z', 7}, false},
      {{14, "WebKitNetworkPr", 'X', 7}, false}, {{15, "WebKitNetworkPr", 'S', 8}, false},
      {{16, "xdg-open", 'S', 7}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::is_running_helper(c.stat, 7), c.running) << c.stat.pid;
}

// Forks a child named like a helper, checks the scan finds exactly it, then kills it. The scan
// must drop the child while it is an unreaped zombie, before waitpid runs.
TEST(HelperProcesses, FindsALiveChildUntilItEnds) {
  // Before the fork this process has no helper children.
  EXPECT_TRUE(shell::running_helpers(::getpid()).empty());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_NAME, "WebKitFake");
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte;
  // Blocks until the child writes its byte, which happens after prctl, so the scan can't see the
  // name from before the rename.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(shell::running_helpers(::getpid()), std::vector<int>{child});
  ::kill(child, SIGKILL);
  // Ended but not yet reaped: a zombie no longer counts.
  for (int i = 0; i < 1000 && !shell::running_helpers(::getpid()).empty(); ++i) ::usleep(1000);
  EXPECT_TRUE(shell::running_helpers(::getpid()).empty());
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}
}  // namespace
