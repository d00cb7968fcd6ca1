/*
 * Installs a game bundle version into the bundles directory and serves it. install_bundle checks
 * the version, then holds one process-wide lock while install_locked refuses versions that failed
 * to start before, tries a per-file update when both a manifest URL and an object list are given,
 * and otherwise downloads, verifies and stages the signed archive. The staged directory must load
 * as a bundle before the pointer records it, is saved, and the bundle is served.
 * pelmora_update_bundle parses the command arguments and routes progress to the page.
 */
#include "update/bundle_update.hpp"

#include <algorithm>
#include <mutex>

#include "common/log.hpp"
#include "update/bundle.hpp"
#include "update/command_args.hpp"
#include "update/signature.hpp"
#include "update/staging.hpp"
#include "update/version.hpp"

namespace update {
namespace fs = std::filesystem;
using common::fail;
using common::Result;

namespace {
// Installs share ".partial", ".objects" and staging directories: one at a time.
std::mutex g_install_mutex;

constexpr std::string_view kCommand = "pelmora_update_bundle";

Result<nlohmann::json> install_locked(Updates& updates, const fs::path& dir, const BundleArgs& a,
                                      const ProgressFor& progress_for,
                                      const InstallOptions& options) {
  const Pointer before = updates.pointer();
  if (std::ranges::find(before.failed, a.version) != before.failed.end())
    return fail("bundle " + a.version + " failed to start before; not installing it again");
  // The clean-up after a confirmed start leaves this version's directories alone meanwhile.
  InstallGuard guard = updates.begin_install(a.version);

  std::shared_ptr<const Bundle> served = updates.served();
  // Progress is reported as "bundle" when a game already exists, embedded or served, and as "game"
  // for a first install.
  const std::string part = updates.embedded_game() || served ? "bundle" : "game";
  const ProgressSink progress = progress_for(part);

  bool staged = false;
  if (a.manifest_url && a.objects) {
    // With nothing served, dir/.none is passed as the base in place of a bundle root.
    PerFileRequest request{dir,        served ? served->root : dir / ".none",
                           a.version,  *a.manifest_url,
                           *a.objects, progress};
    if (auto st = stage_from_manifest(request, options.per_file); st) {
      staged = true;
    } else {
      common::log::write("Pelmora: per-file update of " + a.version + " failed (" + st.error() +
                         "); downloading the whole bundle");
    }
  }
  if (!staged) {
    // The archive stays in its partial file: it is checked and staged from there piece by
    // piece, never held whole in memory.
    const fs::path partial = dir / ".partial" / (a.version + ".zip");
    PELMORA_TRY(download_resumable_file(a.url, partial, progress, options.download));
    // A bad signature deletes the partial file, so the next attempt downloads afresh rather than
    // resuming it.
    if (auto st = verify_file_with(options.per_file.public_key, partial, a.signature); !st) {
      std::error_code ec;
      fs::remove(partial, ec);
      return fail(st.error());
    }
    PELMORA_TRY(stage_file(dir, a.version, partial));
    std::error_code ec;
    // Removes every partial download, other versions' included, once staging succeeded.
    fs::remove_all(dir / ".partial", ec);
  }

  auto bundle = load_bundle(dir / a.version);
  if (!bundle) return fail("staged bundle does not load");
  // The pointer is recorded and saved before serving, so the new bundle is on record before pages
  // load from it.
  updates.change_pointer([&](Pointer& p) { record_install(p, a.version); });
  updates.save();
  updates.serve(std::make_shared<const Bundle>(std::move(*bundle)));
  return nlohmann::json(nullptr);
}
}  // namespace

Result<BundleArgs> parse_bundle_args(const nlohmann::json& args) {
  if (!args.is_object()) return fail("invalid args for command `pelmora_update_bundle`");
  BundleArgs out;
  auto version = PELMORA_TRY(text_arg(args, "version", kCommand));
  auto url = PELMORA_TRY(text_arg(args, "url", kCommand));
  auto signature = PELMORA_TRY(text_arg(args, "signature", kCommand));
  auto manifest = PELMORA_TRY(optional_text_arg(args, "manifestUrl", kCommand));
  auto objects = PELMORA_TRY(optional_text_arg(args, "objects", kCommand));
  return BundleArgs{version, url, signature, manifest, objects};
}

Result<nlohmann::json> install_bundle(Updates& updates, const BundleArgs& args,
                                      const ProgressFor& progress_for,
                                      const InstallOptions& options) {
  // Checked before taking the lock, so an invalid version never waits behind another install.
  if (!valid_version(args.version)) return fail("invalid bundle version");
  const auto& dir = updates.directory();
  if (!dir) return fail("no place to keep bundles");
  std::lock_guard lock(g_install_mutex);
  try {
    return install_locked(updates, *dir, args, progress_for, options);
  } catch (const std::exception& e) {
    // Nothing may unwind out of the command's worker thread.
    return fail(std::string("bundle install failed: ") + e.what());
  }
}

Result<nlohmann::json> pelmora_update_bundle(shell::App& app, std::shared_ptr<Updates> updates,
                                             const nlohmann::json& args) {
  auto parsed = PELMORA_TRY(parse_bundle_args(args));
  // app is captured by reference; the install runs to completion inside this call.
  return install_bundle(*updates, parsed, [&app](std::string part) {
    return progress_to_page(app, std::move(part));
  });
}
}  // namespace update
