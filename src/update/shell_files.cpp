#include "update/shell_files.hpp"

#include <cstdlib>

namespace update {
bool can_replace_shell() {
  const char* image = std::getenv("APPIMAGE");
  std::error_code ec;
  return image && std::filesystem::is_regular_file(image, ec);
}

std::filesystem::path shell_sibling(const std::filesystem::path& executable,
                                    std::string_view suffix) {
  std::filesystem::path sibling = executable;
  sibling += ".";
  sibling += suffix;
  return sibling;
}

void remove_shell(const std::filesystem::path& path) {
  std::error_code ec;
  // A link to a directory is removed itself, never what it points to.
  if (std::filesystem::is_directory(path, ec))
    std::filesystem::remove_all(path, ec);
  else
    std::filesystem::remove(path, ec);
}
}  // namespace update
