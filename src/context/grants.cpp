#include "context/grants.hpp"

#include "shell/shell_info.hpp"
#include "shell/wildcard.hpp"

namespace context {
namespace {
// Each list is in the byte order of the keys; the last window entry repeats because it is
// granted both by the default set and by name.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& granted_keys() {
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> keys = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", shell::kShellVersionCommand, "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "remove_listener",
        "request_permission", "show"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "set_fullscreen",
        "start_dragging",
        "theme",
        "title",
        "toggle_maximize"}},
  };
  return keys;
}

bool serves(const CommandGrant& grant, const Caller& caller) {
  if (grant.origin.own != caller.own_page) return false;
  if (!grant.origin.own && !shell::wildcard_match(grant.origin.url_pattern, caller.page_url))
    return false;
  for (const auto& pattern : grant.webviews)
    if (pattern.matches(caller.webview)) return true;
  for (const auto& pattern : grant.windows)
    if (pattern.matches(caller.window)) return true;
  return false;
}
}  // namespace

bool LabelPattern::matches(std::string_view label) const {
  return shell::wildcard_match(text, label);
}

GrantTable build_grant_table() {
  GrantTable table;
  for (const auto& [group, commands] : granted_keys()) {
    for (auto command : commands) {
      CommandGrant grant;
      grant.windows.push_back(LabelPattern{"main"});
      grant.origin = PageOrigin{true, {}};
      table.grants["plugin:" + std::string(group) + "|" + std::string(command)].push_back(
          std::move(grant));
    }
  }
  ScopeSet opener;
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
    opener.allow.push_back(nlohmann::json{{"url", url}});
  table.plugin_scopes.emplace("opener", std::move(opener));
  table.check_own_commands = false;
  return table;
}

common::Result<std::vector<const CommandGrant*>> judge(const GrantTable& table,
                                                       std::string_view command,
                                                       const Caller& caller) {
  auto refused = [&] {
    return common::fail("Command " + std::string(command) + " not allowed by ACL");
  };
  const bool own_command = !command.starts_with("plugin:");
  if (own_command && caller.own_page && !table.check_own_commands)
    return std::vector<const CommandGrant*>{};

  const std::string key(command);
  if (auto it = table.refusals.find(key); it != table.refusals.end()) {
    for (const auto& refusal : it->second) {
      if (refusal.origin.own == caller.own_page &&
          (refusal.origin.own ||
           shell::wildcard_match(refusal.origin.url_pattern, caller.page_url)))
        return refused();
    }
  }
  auto it = table.grants.find(key);
  if (it == table.grants.end()) return refused();
  std::vector<const CommandGrant*> matching;
  for (const auto& grant : it->second)
    if (serves(grant, caller)) matching.push_back(&grant);
  if (matching.empty()) return refused();
  return matching;
}

ScopeSet plugin_scope(const GrantTable& table, std::string_view plugin,
                      const std::vector<const CommandGrant*>& grants) {
  ScopeSet result;
  auto append = [&](const ScopeSet& set) {
    result.allow.insert(result.allow.end(), set.allow.begin(), set.allow.end());
    result.deny.insert(result.deny.end(), set.deny.begin(), set.deny.end());
  };
  if (auto it = table.plugin_scopes.find(std::string(plugin)); it != table.plugin_scopes.end())
    append(it->second);
  for (const auto* grant : grants) {
    if (!grant->scope) continue;
    if (auto it = table.scopes.find(*grant->scope); it != table.scopes.end()) append(it->second);
  }
  return result;
}
}  // namespace context
