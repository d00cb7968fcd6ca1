/*
 * Works out where the bundle store lives. It uses the per-user data directory from XDG_DATA_HOME
 * or HOME, and otherwise a directory of this user's own under the temporary directory, named after
 * the effective user id.
 */
#include "update/store_location.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace update {
std::optional<std::filesystem::path> local_data_dir(std::string_view name) {
  if (const char* xdg = std::getenv("XDG_DATA_HOME")) return std::filesystem::path(xdg) / name;
  if (const char* home = std::getenv("HOME"))
    return std::filesystem::path(home) / ".local" / "share" / name;
  return std::nullopt;
}

std::optional<std::filesystem::path> private_temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
  const uid_t uid = ::geteuid();
  const std::filesystem::path dir = base / ("pelmora-" + std::to_string(uid));
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  // lstat rather than stat: a symbolic link at this path fails S_ISDIR and is refused.
  if (::lstat(dir.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::nullopt;
  return dir;
}

std::optional<std::filesystem::path> bundles_directory(std::string_view identifier) {
  if (auto data = local_data_dir(identifier)) return *data / "bundles";
  if (auto tmp = private_temp_dir()) return *tmp / "bundles";
  return std::nullopt;
}
}  // namespace update
