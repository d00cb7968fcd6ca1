#include "core/exit_rule.hpp"

#include <gtest/gtest.h>

namespace {
// Only a request without a code is refused, and only while the main window exists; any explicit
// code, 0 included, is let through.
TEST(RefuseExit, OnlyCodelessRequestsWhileMainExists) {
  struct Row {
    std::optional<int> code;
    bool main_exists;
    bool refused;
  };
  for (const Row& row : {Row{std::nullopt, true, true}, Row{std::nullopt, false, false},
                         Row{0, true, false}, Row{3, true, false}, Row{0, false, false}}) {
    // A missing code prints as -1 so a failure shows which row broke.
    EXPECT_EQ(core::refuse_exit(row.code, row.main_exists), row.refused)
        << row.code.value_or(-1) << " " << row.main_exists;
  }
}
}  // namespace
