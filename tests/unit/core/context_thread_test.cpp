/*
 * Checks that build_on_context_thread runs the builder on a separate, named thread with a large
 * stack and returns the context it builds. It also checks that an exception thrown by the builder
 * comes back as a BuildFailed error carrying its message, and that exit_after_context_failure
 * prints one line and exits with status 101.
 */
#include "core/context_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace {
TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  // pthread_getname_np needs a 16-byte buffer for a Linux thread name; "pelmora-context" is 15
  // characters plus NUL.
  char name[16] = {};
  pthread_t builder_thread{};
  auto built = core::build_on_context_thread([&] {
    builder_thread = pthread_self();
    pthread_attr_t attr;
    // pthread_getattr_np reports the running thread's actual attributes, including its stack size.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    shell::ApplicationContext ctx;
    ctx.identifier = "io.pelmora.sh";
    return ctx;
  });
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->identifier, "io.pelmora.sh");
  EXPECT_FALSE(pthread_equal(builder_thread, pthread_self()));
  // At least rather than equal, since the reported stack may be larger than requested.
  EXPECT_GE(stack, core::kContextStackBytes);
  EXPECT_EQ(std::string(name), "pelmora-context");
}

TEST(ContextThread, AFailureOnTheThreadComesBackAsBuildFailed) {
  auto built = core::build_on_context_thread(
      []() -> shell::ApplicationContext { throw std::runtime_error("no memory left"); });
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().kind, core::ContextFailure::BuildFailed);
  EXPECT_EQ(built.error().message, "no memory left");
}
}  // namespace

namespace {
TEST(ContextThreadDeathTest, FailureEndsTheProcessWithOneLineAndStatus101) {
  // EXPECT_EXIT matches the pattern against stderr; the anchors and the single "\n" make any extra
  // output fail.
  EXPECT_EXIT(core::exit_after_context_failure("no memory left"), testing::ExitedWithCode(101),
              "^pelmora: the generated application context failed during creation: no memory "
              "left\n$");
}
}  // namespace
