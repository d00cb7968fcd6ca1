// Descriptors and whole-file work on POSIX files; failures carry the system's own text.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace common {
// The system's text for an errno value.
std::string os_error(int err);

// Owns one descriptor and closes it when it goes away; moves hand the descriptor on.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release();
  // Closes the held descriptor, if any, ignoring the outcome, and holds `fd` instead.
  void reset(int fd = -1);
  // Closes now, for callers to whom a failed close is a failed write.
  Status close();

 private:
  int fd_ = -1;
};

// ::open with the system's reason on failure.
Result<Fd> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0);

// Opens a regular file for reading and fills `st` with its status. Anything else fails without
// waiting: opening a pipe that has no writer would.
Result<Fd> open_regular(const std::filesystem::path& path, struct stat& st);

// Writes every byte, going on after interruptions and short writes.
Status write_all(int fd, std::string_view data);

// Makes the names in a directory durable (renames, new files).
Status fsync_directory(const std::filesystem::path& dir);

enum class FileKinds { any, regular_only };
// Reads a whole file; a directory or a read that fails midway is an error too. With
// `regular_only`, anything but a regular file fails before a byte is read, without waiting on a
// pipe.
Result<std::string> read_file(const std::filesystem::path& path, FileKinds kinds = FileKinds::any);
}  // namespace common
