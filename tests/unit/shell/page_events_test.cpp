/*
 * Checks the script that delivers an event to a page: it calls the page's emit hook only if the
 * IPC object exists, passing the event name as a JSON string and the payload as JSON.
 */
#include <gtest/gtest.h>

#include "shell/bridge/page_events.hpp"

namespace {
// Quotes in the event name are escaped while the closing-tag text passes unchanged, and invalid
// UTF-8 in a payload string is replaced rather than rejected.
TEST(EmitScript, QuotesTheEventAndEmbedsThePayloadAsJson) {
  struct Case {
    const char* event;
    nlohmann::json payload;
    const char* script;
  } cases[] = {
      {"pelmora-tray-hidden", nullptr,
       R"(window.__PELMORA_IPC__&&window.__PELMORA_IPC__.__emit("pelmora-tray-hidden",null))"},
      {"pelmora-maintenance", "repair",
       R"(window.__PELMORA_IPC__&&window.__PELMORA_IPC__.__emit("pelmora-maintenance","repair"))"},
      {"e\"</script>",
       {{"a", 1}},
       R"(window.__PELMORA_IPC__&&window.__PELMORA_IPC__.__emit("e\"</script>",{"a":1}))"},
      {"bad", std::string("\xff"),
       "window.__PELMORA_IPC__&&window.__PELMORA_IPC__.__emit(\"bad\",\"\xef\xbf\xbd\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::emit_script(c.event, c.payload), c.script);
}
}  // namespace
