// The six files of the tray popup page, compiled in by the assembler (see CMakeLists.txt).
#include <array>
#include <utility>

#include "update/bundle_assets.hpp"

#define PELMORA_TRAY_PAGE_FILE(n) \
  extern "C" const char pelmora_tray_page_##n[], pelmora_tray_page_##n##_end[];
PELMORA_TRAY_PAGE_FILE(0)
PELMORA_TRAY_PAGE_FILE(1)
PELMORA_TRAY_PAGE_FILE(2)
PELMORA_TRAY_PAGE_FILE(3)
PELMORA_TRAY_PAGE_FILE(4)
PELMORA_TRAY_PAGE_FILE(5)
#undef PELMORA_TRAY_PAGE_FILE

namespace update {
namespace {
std::string_view bytes(const char* begin, const char* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}
}  // namespace

std::optional<std::string_view> tray_popup_file(std::string_view name) {
  // Same order as the file list in CMakeLists.txt.
  const std::array<std::pair<std::string_view, std::string_view>, 6> files{{
      {"__tray/index.html", bytes(pelmora_tray_page_0, pelmora_tray_page_0_end)},
      {"__tray/menu.css", bytes(pelmora_tray_page_1, pelmora_tray_page_1_end)},
      {"__tray/menu.js", bytes(pelmora_tray_page_2, pelmora_tray_page_2_end)},
      {"__tray/icon.png", bytes(pelmora_tray_page_3, pelmora_tray_page_3_end)},
      {"__tray/nunito.woff2", bytes(pelmora_tray_page_4, pelmora_tray_page_4_end)},
      {"__tray/baloo2.woff2", bytes(pelmora_tray_page_5, pelmora_tray_page_5_end)},
  }};
  for (const auto& [key, content] : files)
    if (key == name) return content;
  return std::nullopt;
}
}  // namespace update
