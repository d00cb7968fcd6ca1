#include "core/crash.hpp"

#include <gtest/gtest.h>

#include "crash/crash_event.hpp"

namespace {
// Checks the crash release name and environment, and how init treats an empty address and an
// unusable one.
TEST(CrashStart, ReleaseNameIsPackageAtVersion) {
  EXPECT_EQ(core::crash::release(), "app@0.8.27");
  // Equal data pointers show that release() returns a view of one stored string rather than a new
  // one per call.
  EXPECT_EQ(core::crash::release().data(), core::crash::release().data());
  EXPECT_EQ(crash::kEnvironment, "production");
}

TEST(CrashStart, EmptyAddressStartsNothingAndABadOneFailsWithTheParserError) {
  EXPECT_TRUE(core::crash::init(""));
  // An address with no key part fails, and the parser's message is passed through unchanged.
  auto bad = core::crash::init("https://host/42");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "missing public key");
}
}  // namespace
