#include <gtest/gtest.h>

#include "core/command_names.hpp"

namespace {
using core::Command;

TEST(CommandNames, EveryNameSelectsItsCommandAndRoundTrips) {
  for (int i = 0; i <= static_cast<int>(Command::PelmoraMaintenanceMode); ++i) {
    auto command = static_cast<Command>(i);
    auto name = core::command_name(command);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(core::match_command(name), command) << name;
  }
}

TEST(CommandNames, NearMissesAreUnknown) {
  const char* unknown[] = {
      "Pelmora_quit",               // one letter in upper case
      "pelmora_quiT",               //
      "pelmora_quit ",              // trailing blank
      " pelmora_quit",              // leading blank
      "pelmora_update_",            // 15 bytes: no command has this length
      "pelmora_updates!",           // 16 bytes
      "pelmora_qui",                // 11 bytes
      "pelmora_maintenance_mod",    // 23 bytes, not a name of that length
      "pelmora_maintenance_modes",  // 25 bytes
      "",
      "plugin:window|close",
  };
  for (const char* name : unknown) EXPECT_EQ(core::match_command(name), std::nullopt) << name;
}
}  // namespace
