// Runs one update step in a process of its own, so tests can kill it at any moment.
//   update_probe download <url> <partial file>
//   update_probe install <bundles dir> <version> <url> <signature> [<manifest url> <objects url>]
// Prints "OK" or "ERR <text>" on its last line. With UPDATE_PROBE_NO_WAIT set, retries do not
// wait.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "update/bundle_update.hpp"
#include "update/resumable_download.hpp"
#include "update/updates.hpp"

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  common::Status result = common::fail("usage");
  update::InstallOptions options;
  if (std::getenv("UPDATE_PROBE_NO_WAIT")) {
    options.download.sleep = [](std::chrono::nanoseconds) {};
    options.per_file.sleep = [](std::chrono::nanoseconds) {};
  }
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
    auto got = update::install_bundle(
        updates, args, [](std::string) { return [](uint64_t, uint64_t) {}; }, options);
    result = got ? common::Status() : common::fail(got.error());
  }
  if (result)
    std::printf("OK\n");
  else
    std::printf("ERR %s\n", result.error().c_str());
  return result ? 0 : 1;
}
