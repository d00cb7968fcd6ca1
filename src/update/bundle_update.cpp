#include "update/bundle_update.hpp"

#include <algorithm>
#include <mutex>

#include "common/log.hpp"
#include "update/bundle.hpp"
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

Result<std::string> required_text(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string())
    return fail(std::string("invalid args `") + key +
                "` for command `pelmora_update_bundle`: expected a string");
  return it->get<std::string>();
}

Result<std::optional<std::string>> optional_text(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string())
    return fail(std::string("invalid args `") + key +
                "` for command `pelmora_update_bundle`: expected a string or null");
  return std::optional<std::string>(it->get<std::string>());
}

Result<nlohmann::json> install_locked(Updates& updates, const fs::path& dir, const BundleArgs& a,
                                      const ProgressFor& progress_for,
                                      const InstallOptions& options) {
  const Pointer before = updates.pointer();
  if (std::ranges::find(before.failed, a.version) != before.failed.end())
    return fail("bundle " + a.version + " failed to start before; not installing it again");
  // The clean-up after a confirmed start leaves this version's directories alone meanwhile.
  InstallGuard guard = updates.begin_install(a.version);

  std::shared_ptr<const Bundle> served = updates.served();
  const std::string part = updates.embedded_game() || served ? "bundle" : "game";
  const ProgressSink progress = progress_for(part);

  bool staged = false;
  if (a.manifest_url && a.objects) {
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
    if (auto st = download_resumable_file(a.url, partial, progress, options.download); !st)
      return fail(st.error());
    if (auto st = verify_file(partial, a.signature); !st) {
      std::error_code ec;
      fs::remove(partial, ec);
      return fail(st.error());
    }
    if (auto st = stage_file(dir, a.version, partial); !st) return fail(st.error());
    std::error_code ec;
    fs::remove_all(dir / ".partial", ec);
  }

  auto bundle = load_bundle(dir / a.version);
  if (!bundle) return fail("staged bundle does not load");
  updates.change_pointer([&](Pointer& p) { record_install(p, a.version); });
  updates.save();
  updates.serve(std::make_shared<const Bundle>(std::move(*bundle)));
  return nlohmann::json(nullptr);
}
}  // namespace

Result<BundleArgs> parse_bundle_args(const nlohmann::json& args) {
  if (!args.is_object()) return fail("invalid args for command `pelmora_update_bundle`");
  BundleArgs out;
  auto version = required_text(args, "version");
  if (!version) return fail(version.error());
  auto url = required_text(args, "url");
  if (!url) return fail(url.error());
  auto signature = required_text(args, "signature");
  if (!signature) return fail(signature.error());
  auto manifest = optional_text(args, "manifestUrl");
  if (!manifest) return fail(manifest.error());
  auto objects = optional_text(args, "objects");
  if (!objects) return fail(objects.error());
  return BundleArgs{*version, *url, *signature, *manifest, *objects};
}

Result<nlohmann::json> install_bundle(Updates& updates, const BundleArgs& args,
                                      const ProgressFor& progress_for,
                                      const InstallOptions& options) {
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
  auto parsed = parse_bundle_args(args);
  if (!parsed) return fail(parsed.error());
  return install_bundle(*updates, *parsed, [&app](std::string part) {
    return progress_to_page(app, std::move(part));
  });
}
}  // namespace update
