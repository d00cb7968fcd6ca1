#include <stdlib.h>

#include "tray_fixture.hpp"

namespace {
TEST(BenchShow, OnlyBenchPopupsInBenchMode) {
  struct Case {
    const char* env;  // nullptr: unset
    const char* label;
    bool shown;
  } cases[] = {
      {"", "tray-cold-1", true}, {"5", "tray-cold-abc", true},   {nullptr, "tray-cold-1", false},
      {"", "tray-cold-", true},  {"", "tray-cold", false},       {"", "tray-menu", false},
      {"", "main", false},       {"\xff", "tray-cold-1", false},
  };
  for (const auto& c : cases) {
    if (c.env)
      setenv("PELMORA_TRAY_BENCH", c.env, 1);
    else
      unsetenv("PELMORA_TRAY_BENCH");
    auto log = std::make_shared<fake::Log>();
    fake::Window w(c.label, log);
    auto result = tray_menu::bench::pelmora_tray_bench_show(w);
    EXPECT_EQ(bool(result), c.shown) << c.label;
    if (!result) {
      EXPECT_EQ(result.error(), "bench only");
    }
    EXPECT_EQ(log->size(), c.shown ? 2u : 0u) << c.label;
  }
  unsetenv("PELMORA_TRAY_BENCH");
}
}  // namespace
