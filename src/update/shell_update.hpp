// Replacing the shell's own executable (AppImage form only): download, check, stage, swap,
// mark and restart; and settling a marked swap at the next start.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "pelmora/build_config.hpp"
#include "update/http_client.hpp"
#include "update/progress.hpp"

namespace update {
inline constexpr std::string_view kShellPending = "shell-pending";
inline constexpr std::string_view kShellFailed = "shell-failed";

// Called with a step's name once that step's file work is on disk. Tests stop the process
// there; the shell passes none.
using StepHook = std::function<void(std::string_view step)>;

struct ShellOptions {
  HttpLimits limits;
  std::chrono::milliseconds event_interval{80};
  StepHook step;
  // Runs after a successful swap, before the next swap may begin; the command restarts here.
  std::function<void(const std::filesystem::path& executable)> restart;
  // Base64 of the minisign public-key file that signs the executable.
  std::string public_key{build_config::kUpdatePublicKey};
};

// An ELF file of at least 20 bytes whose machine field says x86-64.
bool is_for_this_machine(std::string_view bytes);

// Whether "shell-failed" in `bundles` lists `url` as a whole line. A missing, unreadable or
// non-UTF-8 list lists nothing.
bool failed_before(const std::optional<std::filesystem::path>& bundles, std::string_view url);

// The whole body in memory, with progress events: one at the start, at most one per interval
// while it arrives, one at the end. No Range, no retry.
common::Result<std::string> download_shell(std::string_view url, const ProgressSink& progress,
                                           const ShellOptions& options = {});

// Writes `bytes` to `new_path`, flushed to disk and runnable (0755).
common::Status stage_shell(std::string_view bytes, const std::filesystem::path& new_path,
                           const StepHook& step = {});

// Puts the verified bytes at the executable's path, keeping the previous file as its ".old"
// sibling, and marks the swap "swapped" in `bundles`. The path never stands empty: the
// previous file is kept through a hard link and replaced by one rename; only where linking
// fails is it moved aside first. Gives the executable to start.
common::Result<std::filesystem::path> swap_shell(
    std::string_view bytes, const std::optional<std::filesystem::path>& bundles,
    std::string_view url, const StepHook& step = {});

// The command, one at a time in the process: refusals, download, signature, the swap, then
// `options.restart`. Gives the executable to start.
common::Result<std::filesystem::path> replace_shell(
    const std::optional<std::filesystem::path>& bundles, std::string_view url,
    std::string_view signature, const ProgressSink& progress, const ShellOptions& options = {});

// Starts the executable without arguments once this process has ended, and ends it now with
// status 0, skipping the orderly exit.
[[noreturn]] void relaunch(const std::filesystem::path& executable);

// Settles the swap marked in `bundles` for the executable at `executable`. Gives the
// executable to start when the previous one has been put back.
std::optional<std::filesystem::path> settle_shell_in(const std::filesystem::path& bundles,
                                                     const std::filesystem::path& executable,
                                                     const StepHook& step = {});

// The start-up form: the local data directory's "bundles" and "APPIMAGE"; nothing without
// either.
std::optional<std::filesystem::path> settle_shell_at(std::string_view identifier,
                                                     const StepHook& step = {});
}  // namespace update
