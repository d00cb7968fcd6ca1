/*
 * Builds the record of the running build and serialises it as JSON. Platform, channel and
 * architecture are fixed here; target and build id are derived from them and from the version and
 * revision.
 */
#include "core/build_info.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "pelmora/build_config.hpp"

namespace core {
namespace {
bool is_revision(std::string_view sha) {
  // Accepts only 40 lowercase hex digits, so uppercase or abbreviated revisions become zeros.
  return sha.size() == 40 && std::ranges::all_of(sha, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}
}  // namespace

BuildInfo make_build_info(std::string_view version, std::string_view git_sha,
                          std::string_view identifier) {
  BuildInfo info;
  info.version = version;
  info.git_sha = is_revision(git_sha) ? std::string(git_sha) : std::string(40, '0');
  info.platform = "linux";
  info.channel = "github";
  info.arch = "x64";
  info.target = info.platform + "-" + info.channel + "-" + info.arch;
  // Uses the first 12 revision digits, e.g. "1.4.0+" then 12 digits then ".linux-github-x64".
  info.build_id = info.version + "+" + info.git_sha.substr(0, 12) + "." + info.target;
  info.artifact = "appimage+deb+rpm";
  info.bundle_id = identifier;
  info.capabilities = {"desktop", "linux"};
  return info;
}

BuildInfo pelmora_build_info() {
  return make_build_info(build_config::kVersion, build_config::kGitSha, build_config::kIdentifier);
}

std::string to_json_text(const BuildInfo& info) {
  // ordered_json keeps insertion order, which the header's order promise relies on; plain json
  // would sort the keys.
  nlohmann::ordered_json json;
  json["version"] = info.version;
  json["buildId"] = info.build_id;
  json["gitSha"] = info.git_sha;
  json["target"] = info.target;
  json["platform"] = info.platform;
  json["arch"] = info.arch;
  json["channel"] = info.channel;
  json["artifact"] = info.artifact;
  json["bundleId"] = info.bundle_id;
  json["capabilities"] = info.capabilities;
  // dump() with no indent gives the compact form.
  return json.dump();
}
}  // namespace core
