// The compiled-in build record that the page asks for.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace core {
struct BuildInfo {
  std::string version;
  std::string build_id;
  std::string git_sha;
  std::string target;
  std::string platform;
  std::string arch;
  std::string channel;
  std::string artifact;
  std::string bundle_id;
  std::vector<std::string> capabilities;
};

// An unknown or malformed revision reads as 40 zeros, so "buildId" always agrees with "gitSha".
BuildInfo make_build_info(std::string_view version, std::string_view git_sha,
                          std::string_view identifier);
BuildInfo pelmora_build_info();
// Compact JSON with the members in the record's order.
std::string to_json_text(const BuildInfo& info);
}  // namespace core
