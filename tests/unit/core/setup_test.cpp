#include "core/setup.hpp"

#include <gtest/gtest.h>

namespace {
TEST(TrayBenchMode, SetToValidTextEvenEmpty) {
  struct Row {
    const char* value;
    bool bench;
  };
  for (const Row& row : {Row{nullptr, false}, Row{"", true}, Row{"30", true},
                         Row{"f\xC3\xBC\x6E\x66", true}, Row{"\xff", false}, Row{"\xC0\xAF", false},
                         Row{"\xED\xA0\x80", false}, Row{"\xE2\x82", false}}) {
    EXPECT_EQ(core::tray_bench_mode(row.value), row.bench) << (row.value ? row.value : "(unset)");
  }
}
}  // namespace
