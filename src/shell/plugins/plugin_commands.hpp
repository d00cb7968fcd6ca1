// The commands of every plug-in group a page can name, written once for the permission
// manifests, the grant table derived from them and the plug-ins' handlers. A command's key is
// "plugin:", the group name less a leading "core:", "|" and the command ("plugin:window|close").
#pragma once
#include <string_view>
#include <vector>

namespace shell::plugins {
struct CommandGroup {
  std::string_view name;  // "core:window", "opener"
  // The commands the group's default set allows, in the set's order.
  std::vector<std::string_view> default_set;
  // The group's commands outside its default set.
  std::vector<std::string_view> others;
};

// Every group that has commands of its own; "core" only gathers the built-in groups' sets.
const std::vector<CommandGroup>& command_groups();
// The commands of the named group's default set; none for an unknown group.
const std::vector<std::string_view>& default_set_of(std::string_view group);
}  // namespace shell::plugins
