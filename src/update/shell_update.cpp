// The page command that replaces the executable, its restart, and the start-up settlement.
#include "update/shell_update.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "common/restart.hpp"
#include "update/command_args.hpp"
#include "update/shell_files.hpp"
#include "update/signature.hpp"
#include "update/store_location.hpp"
#include "update/updates.hpp"

namespace update {
namespace fs = std::filesystem;
using common::fail;
using common::Result;

namespace {
// Two swaps at once would share the ".new" and ".old" siblings and the marker.
std::mutex g_swap_mutex;
constexpr std::string_view kCommand = "pelmora_update_shell";
}  // namespace

Result<fs::path> replace_shell(const std::optional<fs::path>& bundles, std::string_view url,
                               std::string_view signature, const ProgressSink& progress,
                               const ShellOptions& options) {
  std::lock_guard lock(g_swap_mutex);
  try {
    if (!can_replace_shell()) return fail("this build does not replace its own executable");
    if (failed_before(bundles, url))
      return fail("this executable failed to start before; not installing it again");
    auto bytes = PELMORA_TRY(download_shell(url, progress, options));
    PELMORA_TRY(verify_with(options.public_key, bytes, signature));
    auto executable = swap_shell(bytes, bundles, url, options.step);
    // Still under the lock: no second swap starts before this process has ended.
    if (executable && options.restart) options.restart(*executable);
    return executable;
  } catch (const std::exception& e) {
    // Nothing may unwind out of the command's worker thread.
    return fail(std::string("executable update failed: ") + e.what());
  }
}

void relaunch(const fs::path& executable) {
  common::ignore(common::start_after_exit(executable.string()),
                 "whether it starts is not ours to know: this process ends either way");
  ::_exit(0);
}

std::optional<fs::path> settle_shell_at(std::string_view identifier, const StepHook& step) {
  // Only the local data directory: a swap recorded in the temporary fallback is not settled.
  auto data = local_data_dir(identifier);
  if (!data) return std::nullopt;
  const char* image = std::getenv("APPIMAGE");
  std::error_code kind;
  if (!image || !fs::is_regular_file(image, kind)) return std::nullopt;
  return settle_shell_in(*data / "bundles", image, step);
}

void settle_shell(std::string_view identifier) {
  if (auto restored = settle_shell_at(identifier)) relaunch(*restored);
}

Result<nlohmann::json> pelmora_update_shell(shell::App& app, std::shared_ptr<Updates> updates,
                                            const nlohmann::json& args) {
  auto url = PELMORA_TRY(text_arg(args, "url", kCommand));
  auto signature = PELMORA_TRY(text_arg(args, "signature", kCommand));
  ShellOptions options;
  options.restart = relaunch;
  auto executable =
      replace_shell(updates->directory(), url, signature, progress_to_page(app, "shell"), options);
  return fail(executable ? "the new executable could not be started" : executable.error());
}
}  // namespace update
