// The tray bench's page-facing seams. The timing run itself is not built yet, so no signal
// channel is ever installed and signals go nowhere.
#include <cstdlib>

#include "tray/tray.hpp"

namespace tray_menu::bench {
namespace {
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}
}  // namespace

void signal(Signal) {}

common::Status pelmora_tray_bench_show(shell::Window& window) {
  const char* bench = std::getenv("PELMORA_TRAY_BENCH");
  const std::string& label = window.label();
  if (!bench || !valid_utf8(bench) || label.size() <= 9 || !label.starts_with("tray-cold-"))
    return common::fail("bench only");
  (void)window.show();
  (void)window.set_focus();
  return {};
}
}  // namespace tray_menu::bench
