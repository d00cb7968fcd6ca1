/*
 * Maps page command names to the Command enumerators and back through one fixed table of 24
 * entries. Each enumerator appears in exactly one entry, so match_command and command_name are
 * inverses over the table. Both are linear scans of the same array.
 */
#include "core/command_names.hpp"

#include <array>
#include <utility>

namespace core {
namespace {
using Entry = std::pair<std::string_view, Command>;
// Grouped by length, in comparison order within a length.
constexpr std::array<Entry, 24> kCommands = {{
    {"pelmora_quit", Command::PelmoraQuit},
    {"apple_sign_in", Command::AppleSignIn},
    {"pelmora_repair", Command::PelmoraRepair},
    {"pelmora_uninstall", Command::PelmoraUninstall},
    {"pelmora_build_info", Command::PelmoraBuildInfo},
    {"pelmora_tray_ready", Command::PelmoraTrayReady},
    {"pelmora_update_info", Command::PelmoraUpdateInfo},
    {"pelmora_tray_layout", Command::PelmoraTrayLayout},
    {"pelmora_tray_action", Command::PelmoraTrayAction},
    {"pelmora_tray_status", Command::PelmoraTrayStatus},
    {"pelmora_tray_labels", Command::PelmoraTrayLabels},
    {"game_center_identity", Command::GameCenterIdentity},
    {"pelmora_update_ready", Command::PelmoraUpdateReady},
    {"pelmora_update_shell", Command::PelmoraUpdateShell},
    {"pelmora_tray_painted", Command::PelmoraTrayPainted},
    {"game_center_available", Command::GameCenterAvailable},
    {"pelmora_update_bundle", Command::PelmoraUpdateBundle},
    {"pelmora_tray_settings", Command::PelmoraTraySettings},
    {"discord_presence_begin", Command::DiscordPresenceBegin},
    {"pelmora_tray_take_open", Command::PelmoraTrayTakeOpen},
    {"apple_sign_in_available", Command::AppleSignInAvailable},
    {"discord_presence_update", Command::DiscordPresenceUpdate},
    {"pelmora_tray_bench_show", Command::PelmoraTrayBenchShow},
    {"pelmora_maintenance_mode", Command::PelmoraMaintenanceMode},
}};
}  // namespace

std::optional<Command> match_command(std::string_view name) {
  // The table's names run from 12 characters ("pelmora_quit") to 24 ("pelmora_maintenance_mode"),
  // so any longer or shorter name returns none without a scan. Inside the scan, lengths are
  // compared first and contents only on a tie.
  if (name.size() < 12 || name.size() > 24) return std::nullopt;
  for (const auto& [candidate, command] : kCommands) {
    if (candidate.size() == name.size() && candidate == name) return command;
  }
  return std::nullopt;
}

std::string_view command_name(Command command) {
  for (const auto& [name, candidate] : kCommands)
    if (candidate == command) return name;
  // Never reached for a listed enumerator, since all 24 have an entry. Any other value yields the
  // empty view.
  return {};
}
}  // namespace core
