// Reading whole regular files from a bundle store.
#pragma once
#include <filesystem>
#include <string>

#include "common/result.hpp"

namespace update {
// The file's bytes; a directory or other non-regular file is an error, as is any OS failure
// (the error text is the system's).
common::Result<std::string> read_whole_file(const std::filesystem::path& path);
}  // namespace update
