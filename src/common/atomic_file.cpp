/*
 * Replaces a file through a ".tmp" sibling: create the parent directories, write, fsync, close,
 * then rename it over the target. The first failing step's status is returned, and the temporary
 * is unlinked.
 */
#include "common/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace common {
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  Fd fd = PELMORA_TRY(open_file(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  Status st = write_all(fd.get(), bytes);
  if (st && ::fsync(fd.get()) != 0) st = fail(os_error(errno));
  // A checked close can report a write error, so it must succeed before the rename.
  if (st) st = fd.close();
  fd.reset();
  if (st && ::rename(tmp.c_str(), path.c_str()) != 0) st = fail(os_error(errno));
  if (!st) ::unlink(tmp.c_str());
  return st;
}
}  // namespace common
