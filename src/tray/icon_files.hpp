// The compiled-in tray images and the private directory they are written to for the tray.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "common/result.hpp"

namespace tray {
// The compiled-in tray image of this file name ("tray-32.png"); none for any other name.
// Generated from the file list in CMakeLists.txt.
std::optional<std::string_view> tray_image(std::string_view name);

// The PNG bytes of the tray image with this edge; empty for a size that has none.
std::span<const unsigned char> icon_png(uint32_t size);

// A directory only this user can read, made once per process (under XDG_RUNTIME_DIR when
// it names a directory, else the temporary directory) and removed at exit.
common::Result<std::filesystem::path> private_icon_dir();

// Writes the tray image of this edge into the private directory and returns its path.
common::Result<std::filesystem::path> write_icon_file(uint32_t size);
}  // namespace tray
