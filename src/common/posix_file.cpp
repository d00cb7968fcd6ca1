/*
 * Owning descriptors and whole-file helpers over POSIX calls. open_file turns a failed ::open into
 * strerror text, open_regular adds fstat checks on the opened descriptor, and read_file opens
 * through one of them and then reads 64 KiB chunks until end of file.
 */
#include "common/posix_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace common {
std::string os_error(int err) {
  return std::strerror(err);
}

int Fd::release() {
  // Leaves fd_ at -1, so the destructor's reset closes nothing.
  return std::exchange(fd_, -1);
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status Fd::close() {
  if (fd_ < 0) return {};
  // Releasing first means a failed close still leaves the Fd empty, so the destructor never closes
  // that number again.
  if (::close(release()) != 0) return fail(os_error(errno));
  return {};
}

Result<Fd> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags, mode);
  if (fd < 0) return fail(os_error(errno));
  return Fd(fd);
}

Result<Fd> open_regular(const std::filesystem::path& path, struct stat& st) {
  // A regular file reads the same without O_NONBLOCK as with it.
  Fd fd = PELMORA_TRY(open_file(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  // fstat on the open descriptor checks the file that was actually opened, not whatever the path
  // names afterwards.
  if (::fstat(fd.get(), &st) != 0) return fail(os_error(errno));
  if (S_ISDIR(st.st_mode)) return fail(os_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  return fd;
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    // A short write drops only the bytes written, and the loop sends the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status fsync_directory(const std::filesystem::path& dir) {
  const Fd fd = PELMORA_TRY(open_file(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (::fsync(fd.get()) != 0) return fail(os_error(errno));
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path, FileKinds kinds) {
  struct stat st {};
  const Fd fd =
      PELMORA_TRY(kinds == FileKinds::regular_only ? open_regular(path, st)
                                                   : open_file(path, O_RDONLY | O_CLOEXEC));
  // With regular_only, open_regular has already filled st; otherwise a failed fstat only skips the
  // reserve.
  const bool stated = kinds == FileKinds::regular_only || ::fstat(fd.get(), &st) == 0;
  std::string data;
  if (stated && S_ISREG(st.st_mode) && st.st_size > 0)
    data.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    // A directory fails here with EISDIR; so does any read error midway.
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // Zero is end of file, so an empty file returns an empty string.
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    data.append(buffer, static_cast<size_t>(n));
  }
}
}  // namespace common
