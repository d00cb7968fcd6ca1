/*
 * Checks that the state registry returns an object by its type, and that asking for an
 * unregistered type ends the process with code 101 and a message naming that type.
 */
#include <gtest/gtest.h>

#include "shell/state.hpp"

namespace {
struct Registered {
  int value = 7;
};
struct NeverRegistered {};

TEST(StateRegistry, ReturnsTheRegisteredObjectByType) {
  shell::StateRegistry registry;
  registry.manage(std::make_shared<Registered>());
  EXPECT_EQ(registry.state<Registered>().value, 7);
  EXPECT_TRUE(registry.has<Registered>());
  EXPECT_FALSE(registry.has<NeverRegistered>());
}

TEST(StateRegistryDeathTest, MissingTypeIsFatalWithItsName) {
  shell::StateRegistry registry;
  EXPECT_EXIT(registry.state<NeverRegistered>(), testing::ExitedWithCode(101),
              "state\\(\\) called before manage\\(\\) for .*NeverRegistered");
}
}  // namespace
