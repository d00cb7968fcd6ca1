/*
 * Builds the reply to the update info command from build constants and the store's state. It also
 * handles the ready command: it confirms the current bundle's start, saves, settles a pending
 * executable swap and prunes version directories.
 */
#include <cstdlib>

#include "pelmora/build_config.hpp"
#include "update/shell_files.hpp"
#include "update/updates.hpp"

namespace update {
namespace fs = std::filesystem;

UpdateInfo update_info(const Updates& updates) {
  UpdateInfo info;
  info.shell_version = std::string(build_config::kVersion);
  info.fingerprint = std::string(build_config::kFingerprint);
  info.bundle_version = updates.pointer().current;
  info.target = "linux-x86_64";
  info.can_replace_shell = can_replace_shell();
  // A game counts as installed when it is compiled in or any bundle is served.
  info.game_installed = updates.embedded_game() || updates.served() != nullptr;
  info.bundle_trial = true;
  return info;
}

nlohmann::ordered_json update_info_json(const UpdateInfo& info) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["shellVersion"] = info.shell_version;
  json["fingerprint"] = info.fingerprint;
  json["bundleVersion"] =
      info.bundle_version ? nlohmann::ordered_json(*info.bundle_version) : nullptr;
  json["target"] = info.target;
  json["canReplaceShell"] = info.can_replace_shell;
  json["gameInstalled"] = info.game_installed;
  json["bundleTrial"] = info.bundle_trial;
  return json;
}

void pelmora_update_ready(Updates& updates) {
  std::vector<std::string> keep;
  // keep is filled inside the same locked change as the confirmation, so it matches the record
  // that is then saved.
  updates.change_pointer([&](Pointer& p) {
    confirm_start(p);
    if (p.current) keep.push_back(*p.current);
    if (p.previous) keep.push_back(*p.previous);
  });
  updates.save();
  const auto& dir = updates.directory();
  if (!dir) return;
  std::error_code ec;
  // The page started, so a swapped executable is confirmed: its predecessor can go.
  if (fs::remove(*dir / "shell-pending", ec) && !ec) {
    if (const char* image = std::getenv("APPIMAGE")) {
      std::error_code kind;
      if (fs::is_regular_file(image, kind)) remove_shell(shell_sibling(image, "old"));
    }
  }
  // Pruning comes after the save, keeping the confirmed current and previous versions.
  updates.prune(keep);
}
}  // namespace update
