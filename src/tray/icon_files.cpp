#include "tray/icon_files.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "common/atomic_file.hpp"

namespace tray {
namespace {
std::filesystem::path g_dir;

// Runs at exit, from the C library: nothing may unwind.
void remove_dir() noexcept {
  std::error_code ec;
  try {
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
  } catch (...) {
    // Out of memory on the way out: the directory stays in the temporary place.
  }
}

std::filesystem::path base_dir() {
  std::error_code ec;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v && *v == '/' && std::filesystem::is_directory(v, ec)) return v;
  }
  return "/tmp";
}
}  // namespace

std::span<const unsigned char> icon_png(uint32_t size) {
  const auto png = tray_image("tray-" + std::to_string(size) + ".png");
  if (!png) return {};
  return {reinterpret_cast<const unsigned char*>(png->data()), png->size()};
}

common::Result<std::filesystem::path> private_icon_dir() {
  static std::once_flag once;
  static std::string error;
  std::call_once(once, [] {
    // mkdtemp gives a fresh name with mode 0700, so no other user can plant the icon.
    std::string tmpl = (base_dir() / "pelmora-tray-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      error = std::strerror(errno);
      return;
    }
    g_dir = tmpl;
    std::atexit(remove_dir);
  });
  if (g_dir.empty()) return common::fail(error);
  return g_dir;
}

common::Result<std::filesystem::path> write_icon_file(uint32_t size) {
  auto png = icon_png(size);
  if (png.empty()) return common::fail("no tray image of " + std::to_string(size) + " pixels");
  auto dir = PELMORA_TRY(private_icon_dir());
  auto path = dir / ("pelmora-" + std::to_string(size) + ".png");
  PELMORA_TRY(common::write_file_atomic(
      path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  return path;
}
}  // namespace tray
