// The page-facing side of the tray state and settings: bodies of the tray commands.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "shell/app.hpp"

namespace core::tray_commands {
using Reply = common::Result<nlohmann::json>;

inline constexpr size_t kMaxJsonBytes = 32768;

// A height is kept only when finite and strictly between 40 and 2000, rounded up.
std::optional<double> layout_height(double reported);
// The open targets that a tray action may name.
bool is_open_target(std::string_view target);

Reply settings(shell::App& app, std::string_view caller, const std::optional<std::string>& key,
               std::optional<bool> value);
Reply labels(shell::App& app, std::string_view caller, const std::string& locale,
             const nlohmann::json& labels);
Reply status(shell::App& app, std::string_view caller, const nlohmann::json& status);
Reply action(shell::App& app, std::string_view caller, const std::string& action,
             std::optional<bool> value);
Reply layout(shell::App& app, std::string_view caller, double menu, double notice);
Reply ready(shell::App& app, std::string_view caller);
Reply take_open(shell::App& app, std::string_view caller);
}  // namespace core::tray_commands
