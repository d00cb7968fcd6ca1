#include <gtest/gtest.h>

#include "shell/bridge/bridge_script.hpp"

namespace {
TEST(BridgeScripts, EveryScriptChecksTheOwnOriginFirst) {
  auto scripts = shell::bridge_init_scripts();
  ASSERT_EQ(scripts.size(), 3u);
  for (const auto& script : scripts) {
    EXPECT_NE(script.find(R"(location.protocol === "app:" && location.host === "localhost")"),
              std::string::npos);
    EXPECT_EQ(script.find("OWN_PAGE"), std::string::npos);
  }
}
}  // namespace
