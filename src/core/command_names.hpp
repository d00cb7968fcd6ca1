// The names of the program's 24 page commands and how a name selects one.
#pragma once
#include <optional>
#include <string_view>

namespace core {
enum class Command {
  PelmoraQuit,
  AppleSignIn,
  PelmoraRepair,
  PelmoraUninstall,
  PelmoraBuildInfo,
  PelmoraTrayReady,
  PelmoraUpdateInfo,
  PelmoraTrayLayout,
  PelmoraTrayAction,
  PelmoraTrayStatus,
  PelmoraTrayLabels,
  GameCenterIdentity,
  PelmoraUpdateReady,
  PelmoraUpdateShell,
  PelmoraTrayPainted,
  GameCenterAvailable,
  PelmoraUpdateBundle,
  PelmoraTraySettings,
  DiscordPresenceBegin,
  PelmoraTrayTakeOpen,
  AppleSignInAvailable,
  DiscordPresenceUpdate,
  PelmoraTrayBenchShow,
  PelmoraMaintenanceMode,
};

// Byte-for-byte match against the names of the same length; none for any other name.
std::optional<Command> match_command(std::string_view name);
std::string_view command_name(Command command);
}  // namespace core
