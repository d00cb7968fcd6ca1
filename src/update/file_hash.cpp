/*
 * Computes SHA-256 through OpenSSL's EVP digest interface. Sha256Stream keeps one digest context
 * behind a pointer to an incomplete type. It takes bytes in any number of pieces and renders the
 * digest once as lower-case hex. sha256_file_hex feeds it a file in one-megabyte reads.
 */
#include "update/file_hash.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/posix_file.hpp"

namespace update {
struct Sha256Stream::Ctx {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256Stream::Sha256Stream() : ctx_(std::make_unique<Ctx>()) {
  EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr);
}
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::add(std::string_view bytes) {
  EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

std::string Sha256Stream::hex() {
  static constexpr char kDigits[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Finalising spends the context. n is 32 for SHA-256, so the text has 64 digits.
  EVP_DigestFinal_ex(ctx_->md, digest, &n);
  std::string out;
  out.reserve(2 * n);
  for (unsigned int i = 0; i < n; ++i) {
    // The high nibble comes first: a byte 0x3f becomes "3f".
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

common::Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
  const common::Fd fd = PELMORA_TRY(common::open_file(path, O_RDONLY | O_CLOEXEC));
  Sha256Stream sha;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return common::fail(common::os_error(errno));
    }
    sha.add(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  return sha.hex();
}
}  // namespace update
