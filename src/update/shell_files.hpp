// The executable's sibling files, shared by the swap and by the page's confirmation.
#pragma once
#include <filesystem>
#include <string_view>

namespace update {
// True when "APPIMAGE" names an existing regular file (links followed).
bool can_replace_shell();

// The executable's path with "." and the suffix appended to its file name.
std::filesystem::path shell_sibling(const std::filesystem::path& executable,
                                    std::string_view suffix);

// Removes a directory tree or a file; every failure, a missing path included, is ignored.
void remove_shell(const std::filesystem::path& path);
}  // namespace update
