#include "shell/bridge/page_events.hpp"

namespace shell {
namespace {
// Invalid UTF-8 in a payload must not throw out of a C callback; it is replaced instead.
std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::string emit_script(std::string_view event, const nlohmann::json& payload) {
  return "window.__PELMORA_IPC__&&window.__PELMORA_IPC__.__emit(" +
         json_text(nlohmann::json(std::string(event))) + "," + json_text(payload) + ")";
}
}  // namespace shell
