// Where the bundle store lives on disk.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace update {
// The identifier under XDG_DATA_HOME (set, even empty), else HOME/.local/share, else none.
// Only forms the path. The repair command and the executable swap use it too.
std::optional<std::filesystem::path> local_data_dir(std::string_view name);

// A directory of our own under TMPDIR (else /tmp), for when there is no local data directory:
// created with mode 0700 and used only if it is a real directory that this user owns and
// nobody else may write to, so no other user can plant a bundle in it.
std::optional<std::filesystem::path> private_temp_dir();

// "bundles" under the local data directory, else under the private temporary directory;
// none when neither can be had.
std::optional<std::filesystem::path> bundles_directory(std::string_view identifier);
}  // namespace update
