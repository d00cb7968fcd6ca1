// The bodies of the page's tray commands; the command table reads the arguments and
// passes the calling window's label.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/app.hpp"

namespace tray_menu {
// The largest compact JSON text a status or a labels record may have, in bytes.
inline constexpr size_t kMaxStateBytes = 32768;

common::Result<nlohmann::json> pelmora_tray_settings(shell::App& app, std::string_view window_label,
                                                     const std::optional<std::string>& key,
                                                     std::optional<bool> value);
common::Result<nlohmann::json> pelmora_tray_labels(shell::App& app, std::string_view window_label,
                                                   const std::string& locale,
                                                   const nlohmann::json& labels);
common::Result<nlohmann::json> pelmora_tray_status(shell::App& app, std::string_view window_label,
                                                   const nlohmann::json& status);
common::Result<nlohmann::json> pelmora_tray_action(shell::App& app, std::string_view window_label,
                                                   std::string_view action,
                                                   std::optional<bool> value);
common::Result<nlohmann::json> pelmora_tray_layout(shell::App& app, std::string_view window_label,
                                                   double menu, double notice);
// Takes the pending open target for the game window; null for any other window.
nlohmann::json pelmora_tray_take_open(shell::App& app, std::string_view window_label);

// The popup-height rule: finite and strictly between 40 and 2000, rounded up; else none.
std::optional<double> layout_height(double reported);
}  // namespace tray_menu
