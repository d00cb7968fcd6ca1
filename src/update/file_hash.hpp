// SHA-256 of files and streams, so large files are hashed without holding them in memory.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace update {
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void add(std::string_view bytes);
  // 64 lower-case hexadecimal digits; the stream is spent afterwards.
  std::string hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

// The digest of a file's bytes, or the system error text.
common::Result<std::string> sha256_file_hex(const std::filesystem::path& path);
}  // namespace update
