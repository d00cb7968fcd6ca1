/*
 * Decides whether a page may open a URL by wildcard-matching it against the "url" texts of the
 * scope's deny and allow entries. A deny match outweighs any allow match. A URL that matches no
 * allow entry is refused.
 */
#include "shell/plugins/opener_scope.hpp"

#include <string>

#include "shell/plugins/wildcard.hpp"

namespace shell {
namespace {
// An entry names no application, so a request that names one never matches it.
bool entry_matches(const nlohmann::json& entry, std::string_view url,
                   std::optional<std::string_view> with) {
  // A request naming an application fails every entry, so check_open_url always refuses it.
  if (with) return false;
  if (!entry.is_object()) return false;
  auto it = entry.find("url");
  if (it == entry.end() || !it->is_string()) return false;
  return wildcard_match(it->get_ref<const std::string&>(), url);
}
}  // namespace

Status check_open_url(const ScopeValues& scope, std::string_view url,
                      std::optional<std::string_view> with) {
  bool denied = false, allowed = false;
  for (const auto& entry : scope.deny) denied = denied || entry_matches(entry, url, with);
  for (const auto& entry : scope.allow) allowed = allowed || entry_matches(entry, url, with);
  // Opening needs one allow match and no deny match, so an empty allow list refuses every URL.
  if (allowed && !denied) return {};
  // The error adds " with <app>" only when an application was named.
  std::string suffix = with ? " with " + std::string(*with) : std::string();
  return common::fail("Not allowed to open url " + std::string(url) + suffix);
}
}  // namespace shell
