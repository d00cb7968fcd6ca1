/*
 * Checks the JSON that describes update progress, and the sink made by progress_to_page, which
 * sends each progress call to the "main" window as an event from the main thread.
 */
#include "update/progress.hpp"

#include <gtest/gtest.h>

#include "support/fake_app.hpp"

namespace update {
namespace {
TEST(Progress, JsonKeysInOrder) {
  EXPECT_EQ(progress_json({"shell", 0, 0}).dump(), R"({"part":"shell","received":0,"total":0})");
  EXPECT_EQ(progress_json({"game", 512, 2048}).dump(),
            R"({"part":"game","received":512,"total":2048})");
}

TEST(Progress, SentToMainFromTheMainThreadAndFailuresIgnored) {
  shell::testing::FakeApp app;
  app.emit_error = "no window";  // every emit fails
  // The second call is still emitted after the first emit failed, and neither call lets the
  // failure out.
  auto sink = progress_to_page(app, "bundle");
  sink(1, 2);
  sink(2, 2);
  const auto& sent = app.emitted;
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& e : sent) {
    EXPECT_EQ(e.target, "main");
    EXPECT_EQ(e.event, "pelmora-update-progress");
    EXPECT_TRUE(e.on_main);
  }
  EXPECT_EQ(sent[1].payload, progress_json({"bundle", 2, 2}));
}
}  // namespace
}  // namespace update
