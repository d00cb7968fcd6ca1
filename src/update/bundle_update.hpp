// Installing a new game bundle: per-file first when offered, else the whole signed archive;
// then staging, recording it as current and pending, and serving it at once.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "update/per_file_update.hpp"
#include "update/progress.hpp"
#include "update/resumable_download.hpp"
#include "update/updates.hpp"

namespace update {
struct BundleArgs {
  std::string version;
  std::string url;
  std::string signature;
  std::optional<std::string> manifest_url;
  std::optional<std::string> objects;
};

// The command's arguments; a missing one or one of the wrong type is refused.
common::Result<BundleArgs> parse_bundle_args(const nlohmann::json& args);

struct InstallOptions {
  DownloadOptions download;
  PerFileOptions per_file;  // its public key also checks the whole archive
};

// Gives the sink for the part name that the install reports under ("bundle" or "game").
using ProgressFor = std::function<ProgressSink(std::string part)>;

// One install at a time in the process; null when the bundle is installed and served.
common::Result<nlohmann::json> install_bundle(Updates& updates, const BundleArgs& args,
                                              const ProgressFor& progress_for,
                                              const InstallOptions& options = {});
}  // namespace update
