// The script that hands a native event to the page-side bridge of one window.
#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {
// window.__PELMORA_IPC__&&window.__PELMORA_IPC__.__emit(<event as JSON string>,<payload JSON>)
// A page without the bridge ignores it.
std::string emit_script(std::string_view event, const nlohmann::json& payload);
}  // namespace shell
