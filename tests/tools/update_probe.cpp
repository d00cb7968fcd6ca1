// Runs one update step in a process of its own, so tests can kill it at any moment.
//   update_probe download <url> <partial file>
//   update_probe install <bundles dir> <version> <url> <signature> [<manifest url> <objects url>]
//   update_probe shell <bundles dir> <url> <signature>   (restarts "APPIMAGE" on success)
//   update_probe swap <bundles dir> <url> <file of verified bytes>
//   update_probe settle <identifier>                     (restarts "APPIMAGE" when restored)
// Signatures are checked with the test key, tests/fixtures/minisign/test.pub.
// Prints "OK" or "ERR <text>" on its last line. With UPDATE_PROBE_NO_WAIT set, retries do not
// wait. With UPDATE_PROBE_KILL_AT set to a step of the executable swap, the probe kills itself
// with SIGKILL once that step is done. With UPDATE_PROBE_RSS set, "install" also prints
// "RSS <kB before the install> <kB at the peak>".
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/atomic_file.hpp"
#include "common/base64.hpp"
#include "update/bundle_update.hpp"
#include "update/resumable_download.hpp"
#include "update/shell_update.hpp"
#include "update/updates.hpp"

namespace {
// A "VmRSS:" or "VmHWM:" figure of this process, in kB.
long status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
  return -1;
}
}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  common::Status result = common::fail("usage");
  auto test_key = common::read_file(PELMORA_FIXTURES_DIR "/minisign/test.pub");
  if (!test_key) {
    std::printf("ERR test key: %s\n", test_key.error().c_str());
    return 1;
  }
  const std::string public_key = common::base64::encode(*test_key);
  update::InstallOptions options;
  options.per_file.public_key = public_key;
  if (std::getenv("UPDATE_PROBE_NO_WAIT")) {
    options.download.sleep = [](std::chrono::nanoseconds) {};
    options.per_file.sleep = [](std::chrono::nanoseconds) {};
  }
  update::StepHook step = [](std::string_view name) {
    const char* kill_at = std::getenv("UPDATE_PROBE_KILL_AT");
    if (kill_at && name == kill_at) ::raise(SIGKILL);
  };
  if (mode == "download" && argc == 4) {
    auto got = update::download_resumable(
        argv[2], argv[3], [](uint64_t, uint64_t) {}, options.download);
    result = got ? common::Status() : common::fail(got.error());
  } else if (mode == "install" && (argc == 6 || argc == 8)) {
    update::Updates updates = update::Updates::open_in(std::filesystem::path(argv[2]));
    updates.set_embedded_game(true);
    update::BundleArgs args{argv[3], argv[4], argv[5], std::nullopt, std::nullopt};
    if (argc == 8) {
      args.manifest_url = argv[6];
      args.objects = argv[7];
    }
    const long before = status_kb("VmRSS:");
    auto got = update::install_bundle(
        updates, args, [](std::string) { return [](uint64_t, uint64_t) {}; }, options);
    result = got ? common::Status() : common::fail(got.error());
    if (std::getenv("UPDATE_PROBE_RSS")) std::printf("RSS %ld %ld\n", before, status_kb("VmHWM:"));
  } else if (mode == "shell" && argc == 5) {
    update::ShellOptions shell;
    shell.public_key = public_key;
    shell.step = step;
    shell.restart = update::relaunch;
    auto got = update::replace_shell(
        std::filesystem::path(argv[2]), argv[3], argv[4], [](uint64_t, uint64_t) {}, shell);
    result = got ? common::Status() : common::fail(got.error());
  } else if (mode == "swap" && argc == 5) {
    auto bytes = common::read_file(argv[4]);
    auto got = bytes ? update::swap_shell(*bytes, std::filesystem::path(argv[2]), argv[3], step)
                     : common::Result<std::filesystem::path>(common::fail(bytes.error()));
    result = got ? common::Status() : common::fail(got.error());
  } else if (mode == "settle" && argc == 3) {
    if (auto restored = update::settle_shell_at(argv[2], step)) update::relaunch(*restored);
    result = {};
  }
  if (result)
    std::printf("OK\n");
  else
    std::printf("ERR %s\n", result.error().c_str());
  return result ? 0 : 1;
}
