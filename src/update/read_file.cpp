/*
 * Reads a regular file into a string with POSIX calls, reserving its fstat size and reading 64 KiB
 * chunks until end of file.
 */
#include "update/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace update {
common::Result<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return common::fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A failed fstat leaves `st` zeroed, so S_ISDIR is false and fstat's errno is used; a
    // non-directory, non-regular file reports EINVAL unless errno happens to be set.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
    ::close(fd);
    return common::fail(std::strerror(err));
  }
  std::string data;
  // The size is only a hint: the loop reads until read returns 0, so a file that changes size is
  // still read whole.
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return common::fail(std::strerror(err));
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}
}  // namespace update
