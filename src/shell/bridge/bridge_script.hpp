// The page-side scripts of the command bridge, run at document start in every window.
#pragma once
#include <string>
#include <vector>

namespace shell {
// window.__PELMORA_IPC__, the drag-region script and the URL opener's click script, in that
// order. Each does nothing outside the application's own origin.
std::vector<std::string> bridge_init_scripts();
}  // namespace shell
